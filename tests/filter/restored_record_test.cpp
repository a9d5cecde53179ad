// restored.txt: the keys of restored messages, and how a later listing finds them again.
#include "filter/restored_record.h"

#include <gtest/gtest.h>

#include "filter/filter_lists.h"
#include "mail/message_parser.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

// The added CR LF is the blank line that ends the header block, so callers pass whole fields, each
// with its own line end.
MailMessage listed(const std::string& headerBlock) {
  MailMessage message;
  readHeaderFields(headerBlock + "\r\n", message);
  return message;
}

const std::string kWithoutId = "From: Joe <joe@spam.example>\r\nTo: me@test.local\r\nSubject: Cheap\r\n";

// A message is found by its Message-ID or, if it had none when restored, by a hash that must not
// change when trace fields, a Message-ID or a Date are added later.
TEST(RestoredRecord, FindsAMessageAgainAfterServersOnTheWayAddedTheirFields) {
  const MailMessage original = listed("Message-ID: <a1@x.example>\r\n" + kWithoutId);
  const MailMessage bare = listed(kWithoutId);
  EXPECT_EQ(restoredKey(original), "<a1@x.example>");
  ASSERT_EQ(restoredKey(bare).rfind("hash:", 0), 0u);
  const RestoredRecord record({restoredKey(original), restoredKey(bare)});

  const std::string trace = "Return-Path: <me@test.local>\r\nDelivered-To: me@test.local\r\n"
                            "Received: from localhost (localhost [127.0.0.1])\r\n"
                            "\tby mx.test.local; Fri, 18 Dec 2026\r\n";
  EXPECT_TRUE(record.holds(listed(trace + "Message-ID: <a1@x.example>\r\n" + kWithoutId)));
  // The relay gave the message without one a Message-ID and a Date of its own.
  EXPECT_TRUE(record.holds(
      listed(trace + kWithoutId + "Message-ID: <new@mx.test.local>\r\nDate: Fri, 18 Dec 2026 14:00:00 +0000\r\n")));
  // The Cc matters here. The case above shows that an added Message-ID does not stop a match by
  // hash, so without the Cc this would be found as the bare message.
  EXPECT_FALSE(record.holds(listed("Message-ID: <a2@x.example>\r\n" + kWithoutId + "Cc: other@test.local\r\n")));
  EXPECT_FALSE(record.holds(listed("From: Joe <joe@spam.example>\r\nTo: me@test.local\r\nSubject: Cheaper\r\n")));
  EXPECT_FALSE(RestoredRecord().holds(bare));
}

TEST(RestoredRecord, KeepsTheNewestTenThousandWithoutRepeats) {
  testing::TempProgramFolder program;
  const ProgramFolder folder{program.root()};
  std::vector<std::string> keys;
  // The file starts exactly full, so the next new key has to push one out.
  for (std::size_t k = 0; k < kRestoredCapacity; ++k) keys.push_back("<k" + std::to_string(k) + ">");
  ASSERT_TRUE(writeListFile(restoredFilePath(folder), keys));

  ASSERT_TRUE(recordRestored(folder, "<new>"));
  auto stored = readListFile(restoredFilePath(folder)).value();
  ASSERT_EQ(stored.size(), kRestoredCapacity);
  // The oldest key stands first: adding <new> drops <k0>, which leaves <k1> in front.
  EXPECT_EQ(stored.front(), "<k1>");
  EXPECT_EQ(stored.back(), "<new>");

  ASSERT_TRUE(recordRestored(folder, "<k5>"));  // restored again: it becomes the newest, once
  stored = readListFile(restoredFilePath(folder)).value();
  // The old <k5> gives way to the new one, so the size stays the same and no other key has to go.
  EXPECT_EQ(stored.size(), kRestoredCapacity);
  EXPECT_EQ(stored.back(), "<k5>");
  EXPECT_EQ(std::count(stored.begin(), stored.end(), "<k5>"), 1);
  EXPECT_TRUE(readRestoredRecord(folder).holds(listed("Message-ID: <k5>\r\n")));
}

}  // namespace
}  // namespace grelvane
