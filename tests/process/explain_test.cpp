// grelvane --explain: the real program judging message files by a program folder's lists and settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/program_process.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::ProgramProcess;
using testing::TempProgramFolder;

// The headers must end in CR LF, since the Date line is joined straight on to them; the blank line
// after it starts the body.
std::string message(const std::string& headers, const std::string& body = "Hello.\r\n") {
  return headers + "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n\r\n" + body;
}

class ExplainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.write("data/friendlist.txt", "Friend.Example\r\n");
    folder.write("data/subjectlist.txt", "quarterly report\r\n");
    folder.write("data/enemylist.txt", "buddy@\r\n");
    folder.write("Grelvane.ini", "MAX_SPAM_SIZE=10\r\nFRIEND_NEEDS_AUTH=TRUE\r\nPOP_PASSWORD=dp1:not-decryptable\r\n");
  }

  // Starts a new process for each call, so lists and settings changed between two calls are read
  // afresh. The input goes to the program's standard input and matters only when the file is a
  // dash.
  ProgramProcess::CommandResult explain(const std::string& file, const std::string& input = {}) {
    return ProgramProcess(folder).command({"--explain", QString::fromStdString(file)}, 30000, input);
  }

  // What the program folder and the config folder hold, but for the program and the message under test.
  std::set<std::string> folderFiles() {
    std::set<std::string> names;
    for (const std::string& top : {folder.root(), folder.configHome()}) {
      // With an error_code, a top folder that does not exist gives an empty listing instead of an
      // exception.
      std::error_code error;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(top, error))
        names.insert(entry.path().string());
    }
    names.erase(folder.path("grelvane"));
    // The first listing is taken before any message is written, so leaving this name in would make
    // the two listings differ.
    names.erase(folder.path("message.eml"));
    return names;
  }

  // Starts without templates, so the lists hold just what SetUp or a test writes.
  TempProgramFolder folder{TempProgramFolder::Templates::None};
};

TEST_F(ExplainTest, NamesTheRuleThatDecidedAndExitsByTheVerdict) {
  const std::string forgedHeader = "Authentication-Results: mx.provider.example;\r\n"
                                   "  dmarc=fail (p=reject) header.from=friend.example\r\n";
  // The cases also fix the order of the rules: an enemy match beats a friend match, and a friend
  // match is named ahead of an earlier restore. The 11000-byte body is above 10 K whether K means
  // 1000 or 1024.
  const struct {
    const char* name;
    std::string text;
    int exitCode;
    const char* summary;
  } cases[] = {
      {"friend", message("From: Ann <ann@friend.example>\r\nSubject: hi\r\n"), 0,
       "Let through: FriendList \"Friend.Example\""},
      {"forged friend", message(forgedHeader + "From: Bank <x@friend.example>\r\nSubject: verify\r\n"), 1,
       "Spam: FriendList \"Friend.Example\" not trusted, dmarc=fail for friend.example"},
      {"subject", message("From: x@other.example\r\nSubject: Re: Quarterly Report\r\n"), 0,
       "Let through: SubjectList \"quarterly report\""},
      {"enemy beats friend", message("From: buddy@friend.example\r\nSubject: hi\r\n"), 1,
       "Spam: EnemyList \"buddy@\""},
      {"big", message("From: x@other.example\r\nSubject: big\r\n", std::string(11000, 'x') + "\r\n"), 0,
       "Let through: bigger than 10 K"},
      {"nothing", message("From: x@other.example\r\nSubject: offer\r\n"), 1,
       "Spam: no FriendList or SubjectList match, not bigger than 10 K"},
      {"restored", message("From: x@other.example\r\nSubject: offer\r\nMessage-ID: <r1@other.example>\r\n"), 0,
       "Let through: restored earlier"},
      {"restored, but a friend anyway", message("From: a@friend.example\r\nMessage-ID: <r1@other.example>\r\n"), 0,
       "Let through: FriendList \"Friend.Example\""},
  };
  // The matching id stands second, so the lookup has to go past the first line. Written before the
  // listing below, the file belongs to the expected state.
  folder.write("restored.txt", "<r0@other.example>\r\n<r1@other.example>\r\n");
  const auto before = folderFiles();
  for (const auto& c : cases) {
    folder.write("message.eml", c.text);
    const ProgramProcess::CommandResult run = explain(folder.path("message.eml"));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.standardError;
    // Only the first line holds the verdict and its reason; the lines after it are compared in
    // full once, below.
    EXPECT_EQ(run.standardOutput.substr(0, run.standardOutput.find('\n')), c.summary) << c.name;
  }
  // The loop left the last case in the file, so the forged friend is written again. Its size adds
  // up from 98 bytes for the two Authentication-Results lines, 31 for From, 17 for Subject, 41 for
  // Date with the blank line, and 8 for the body: 195.
  folder.write("message.eml", cases[1].text);
  EXPECT_EQ(explain(folder.path("message.eml")).standardOutput,
            std::string(cases[1].summary) +
                "\nFrom: Bank <x@friend.example>\nSubject: verify\nFriendList: matches \"Friend.Example\"\n"
                "Sender check: dmarc=fail for friend.example: the FriendList match does not count\n"
                "SubjectList: no match\nEnemyList: no match\nSize: 195 bytes, not above the limit of 10 K\n"
                "Restored earlier: no\n");
  EXPECT_EQ(folderFiles(), before) << "no log, lock or key file is made";
}

TEST_F(ExplainTest, ShowsTheDecodedFromAndSubjectThatTheListsWereMatchedAgainst) {
  // Each header is split into two encoded words. The blank between adjacent encoded words is not
  // part of the text, so the space in the name comes from the underscore inside the second word.
  // The subject matches its list entry only if the pieces are joined with exactly one space.
  folder.write("message.eml", message("From: =?utf-8?B?QWRh?= =?utf-8?Q?_M=C3=BCller?= <x@other.example>\r\n"
                                      "Subject: =?utf-8?B?UXVhcnRlcmx5IA==?= =?utf-8?B?UmVwb3J0?=\r\n"));
  const std::string output = explain(folder.path("message.eml")).standardOutput;
  // Cuts before the line that starts with FriendList, which keeps the verdict and the two decoded
  // headers.
  EXPECT_EQ(output.substr(0, output.find("\nFriendList")),
            "Let through: SubjectList \"quarterly report\"\nFrom: Ada Müller <x@other.example>\n"
            "Subject: Quarterly Report");
}

TEST_F(ExplainTest, ReadsStandardInputForADash) {
  // No message file is written here, so the verdict can only rest on standard input.
  const ProgramProcess::CommandResult run = explain("-", message("From: Ann <ann@friend.example>\r\nSubject: hi\r\n"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput.substr(0, run.standardOutput.find('\n')), "Let through: FriendList \"Friend.Example\"");
}

TEST_F(ExplainTest, AMessageOrListThatCannotBeReadExitsWithTwo) {
  // Exit code 2 keeps a failure apart from the verdicts 0 and 1, and standard output stays empty,
  // so a script cannot take the error for a verdict.
  const ProgramProcess::CommandResult missing = explain(folder.path("no-such.eml"));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.standardOutput, "");
  EXPECT_NE(missing.standardError.find("Cannot read the message"), std::string::npos) << missing.standardError;

  // A folder exists at its path but has no content to read as a message, so it must fail like a
  // missing file.
  std::filesystem::create_directory(folder.path("folder.eml"));
  EXPECT_EQ(explain(folder.path("folder.eml")).exitCode, 2);

  // The message is readable this time, so the failure can only come from the removed list. A
  // missing list must not pass for an empty one, which would simply match nothing.
  folder.write("message.eml", message("From: a@b\r\nSubject: c\r\n"));
  std::filesystem::remove(folder.path("data/enemylist.txt"));
  const ProgramProcess::CommandResult noList = explain(folder.path("message.eml"));
  EXPECT_EQ(noList.exitCode, 2);
  EXPECT_NE(noList.standardError.find("EnemyList is missing or cannot be read"), std::string::npos)
      << noList.standardError;
}

}  // namespace
}  // namespace grelvane
