/*
 * Tests how message dates are formatted and how InboxSnapshot takes over a fetched mailbox
 * listing. The fixture's serve() fills a fake server, load() fetches the listing and stores it,
 * and the tests then read the snapshot row by row. The snapshot lives through a whole test, so a
 * later load meets the rows of the earlier ones; count() and the rows are checked separately
 * because they can differ. The last test runs the same path against the mail server of the rig.
 */
#include "mail/inbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_state.h"
#include "filter/fake_mailbox.h"
#include "mail/message_date.h"
#include "support/mail_rig.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::FakeServer;

TEST(MessageDate, TwelveHourClockWithTheDesignatorAfterTheMinutes) {
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string previous = std::getenv("TZ") ? std::getenv("TZ") : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library take over the changed TZ; the expected texts below hold for UTC.
  tzset();
  struct Case {
    std::optional<int64_t> when;
    std::string text;
  } cases[] = {
      {1075583100, "01-31-2004 09:05PM"},  // 2004-01-31 21:05
      {1075507200, "01-31-2004 12:00AM"},  // midnight
      {1075550400, "01-31-2004 12:00PM"},  // noon
      {1075510800 - 60, "01-31-2004 12:59AM"},
      {0, "01-01-1970 12:00AM"},
      {253402300799, "12-31-9999 11:59PM"},
      {253402300800, ""},       // year 10000 has no four-digit year
      {67768036191676799, ""},  // tm_year at its largest, INT_MAX
      {-62167219200 - 1, ""},   // the last second before year 0
      {std::nullopt, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(formatMessageDate(c.when), c.text) << c.text;
  if (previous.empty()) unsetenv("TZ");
  else setenv("TZ", previous.c_str(), 1);
  tzset();
}

class InboxTest : public ::testing::Test {
 protected:
  // True when the fetch worked and the snapshot could hold it all; the tests rely on this for both
  // kinds of failure.
  bool load() {
    return snapshot.store(inboxListingFetch(program.state().settings, program.state().mailTimeout, server.opener()));
  }
  // Replaces the mailbox with count messages that can be told apart: serve(3, "a") gives the UIDLs
  // a0 to a2, sizes 1000 to 1002 and dates one minute apart. The tag shows later which load a row
  // came from.
  void serve(int count, const std::string& tag) {
    server.messages.clear();
    for (int k = 0; k < count; ++k) {
      MailMessage message = FakeServer::message(tag + std::to_string(k), "Name <" + tag + "@x.example>", "s" + tag);
      message.sender = tag + "@x.example";
      message.date = 1075583100 + k * 60;
      message.size = 1000 + k;
      server.messages.push_back(message);
    }
  }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
  FakeServer server;
  InboxSnapshot snapshot;
};

TEST_F(InboxTest, StoresEachMessageInServerOrder) {
  serve(3, "a");
  ASSERT_TRUE(load());
  ASSERT_EQ(snapshot.count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(snapshot.uidl(i), "a" + std::to_string(i));
    EXPECT_EQ(snapshot.from(i), "a@x.example");
    // The expected date goes through the formatter too, so this test does not depend on the time
    // zone.
    EXPECT_EQ(snapshot.date(i), formatMessageDate(1075583100 + i * 60));
    EXPECT_EQ(snapshot.subject(i), "sa");
    EXPECT_EQ(snapshot.size(i), std::to_string(1000 + i));
  }
}

// Five old rows followed by three new ones leave new0 to new2, then old3 and old4, with a count of
// 3. Readers therefore have to stop at count(), since rows beyond it may be left over.
TEST_F(InboxTest, ALoadNeverClearsTheTablesAndFailuresKeepThePreviousSnapshot) {
  serve(5, "old");
  ASSERT_TRUE(load());
  serve(3, "new");
  ASSERT_TRUE(load());
  EXPECT_EQ(snapshot.count(), 3);
  EXPECT_EQ(snapshot.uidl(2), "new2");
  EXPECT_EQ(snapshot.uidl(3), "old3");
  EXPECT_EQ(snapshot.subject(4), "sold");

  serve(0, "none");
  // An empty mailbox is a successful load: the count drops to 0 while the rows stay.
  ASSERT_TRUE(load());
  EXPECT_EQ(snapshot.count(), 0);
  EXPECT_EQ(snapshot.uidl(0), "new0");

  serve(2, "later");
  testing::BeepCounter beeps;
  server.logonWorks = false;
  EXPECT_FALSE(load());
  // A failed logon beeps once; the failed listing further down adds no beep.
  EXPECT_EQ(beeps.beeps, 1);
  server.logonWorks = true;
  server.listingWorks = false;
  EXPECT_FALSE(load());
  EXPECT_EQ(beeps.beeps, 1);
  // Still the 0 of the empty load, not the 2 messages now waiting on the server.
  EXPECT_EQ(snapshot.count(), 0);
  EXPECT_EQ(snapshot.uidl(0), "new0");

  // 10000 is the last valid index and reads as empty while unused; one past it throws.
  EXPECT_EQ(snapshot.uidl(10000), "");
  EXPECT_THROW(snapshot.subject(10001), std::out_of_range);
  EXPECT_THROW(snapshot.subject(-1), std::out_of_range);
}

TEST_F(InboxTest, TenThousandAndOneMessagesFitOneMoreFailsAfterFillingTheTables) {
  serve(10001, "m");
  EXPECT_TRUE(load());
  EXPECT_EQ(snapshot.count(), 10001);
  serve(10002, "n");
  EXPECT_FALSE(load());
  // The count is that of the server, one more than the rows 0 to 10000 that were filled, so after
  // a failed store it must not be used as a loop bound.
  EXPECT_EQ(snapshot.count(), 10002);
  EXPECT_EQ(snapshot.uidl(0), "n0");
  EXPECT_EQ(snapshot.uidl(10000), "n10000");
}

class InboxServerTest : public testing::MailRigTest {};

TEST_F(InboxServerTest, LoadsTheMailboxOfTheSettings) {
  rig().deliver(user, {testing::MailRig::messageText("Ann <ann@example.org>", "First"),
                       testing::MailRig::messageText("bob@example.org", "Second")});
  testing::TempProgramFolder program(testing::TempProgramFolder::Templates::None);
  AppState& state = program.state();
  state.settings.POP_SERVER = rig().popServer();
  state.settings.POP_ACCOUNT = user.name;
  state.settings.POP_PASSWORD = user.password;
  InboxSnapshot snapshot;
  ASSERT_TRUE(snapshot.store(inboxListingFetch(state.settings, state.mailTimeout, popMailboxOpener(state.mailServices))));
  ASSERT_EQ(snapshot.count(), 2);
  // The server assigns the UIDLs, so the expected values are asked from it.
  const auto uidls = rig().serverUidls(user);
  const auto messages = rig().serverMessages(user);
  EXPECT_EQ(snapshot.uidl(0), uidls.at(0));
  EXPECT_EQ(snapshot.uidl(1), uidls.at(1));
  EXPECT_EQ(snapshot.from(0), "ann@example.org");
  EXPECT_EQ(snapshot.subject(1), "Second");
  EXPECT_EQ(snapshot.size(0), std::to_string(messages.at(0).text.size()));
}

}  // namespace
}  // namespace grelvane
