#include "filter/filter_lists.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTimer>

#include "app/app_state.h"
#include "support/file_size_limit.h"
#include "support/log_lines.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::loggedMessages;

TEST(ListFiles, NamesMapToTheLowerCaseFiles) {
  const ProgramFolder folder{"/p"};
  EXPECT_EQ(listFilePath(folder, FilterList::Friend), "/p/data/friendlist.txt");
  EXPECT_EQ(listFilePath(folder, FilterList::Subject), "/p/data/subjectlist.txt");
  EXPECT_EQ(listFilePath(folder, FilterList::Enemy), "/p/data/enemylist.txt");
  EXPECT_EQ(listFromName("eNeMyLiSt"), FilterList::Enemy);
  EXPECT_EQ(listFromName("FriendList.txt"), std::nullopt);
  EXPECT_EQ(listFromName(""), std::nullopt);
}

TEST(ListFiles, LinesEndWithCrLfLfOrCr) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string content;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\n  \r\nb", {"a", "", "  ", "b"}},
      {"a\n\n", {"a", ""}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitListLines(c.content), c.lines) << c.content;
}

class ListChangeTest : public ::testing::Test {
 protected:
  void writeList(const std::string& content) { program.write("data/friendlist.txt", content); }
  std::string list() const { return program.read("data/friendlist.txt"); }
  std::vector<std::string> messages() { return loggedMessages(state().log); }
  AppState& state() { return program.state(); }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
};

TEST_F(ListChangeTest, AddStoresTheDecodedTrimmedLowerCaseEntryAndLogsItUndecoded) {
  struct Case {
    std::string before, received, after, logged;  // logged empty: no line
  } cases[] = {
      {"", "  Joe@Example.COM  ", "joe@example.com\r\n", "FriendList add: joe@example.com"},
      {"Zed\r\n   \r\nadam\r\n", "bob", "adam\r\nbob\r\nzed\r\n", "FriendList add: bob"},
      {"b\nc", "a", "a\r\nb\r\nc\r\n", "FriendList add: a"},
      {"", "Big+Deal", "big deal\r\n", "FriendList add: big+deal"},
      {"", "Joe%40Example.com", "joe@example.com\r\n", "FriendList add: joe%40example.com"},
      {"", "%C3%9Cber%2fall", "\xC3\xBC" "ber/all\r\n", "FriendList add: %c3%9cber%2fall"},
      {"", "+%20spaced+", "spaced\r\n", "FriendList add: +%20spaced+"},
      {"x\r\n", " ~Tilde", "x\r\n~tilde\r\n", "FriendList add: ~tilde"},  // code-unit order
      // Already there, letter case ignored, also when the form encodes it: nothing changes, nothing is logged.
      {"Joe@Example.com\r\n", "JOE@example.COM", "Joe@Example.com\r\n", ""},
      {"joe@example.com\r\n", "joe%40EXAMPLE.com", "joe@example.com\r\n", ""},
      {"keep\r\n", "   ", "keep\r\n", ""},
      {"keep\r\n", "+++", "keep\r\n", ""},
  };
  for (const Case& c : cases) {
    writeList(c.before);
    const std::size_t linesBefore = messages().size();
    listAdd(state(), "FriendList", c.received);
    EXPECT_EQ(list(), c.after) << c.received;
    const auto lines = messages();
    if (c.logged.empty()) {
      EXPECT_EQ(lines.size(), linesBefore) << c.received;
    } else {
      ASSERT_EQ(lines.size(), linesBefore + 1) << c.received;
      EXPECT_EQ(lines.back(), c.logged);
    }
  }
}

TEST_F(ListChangeTest, AddReachesTheListNamedInAnyCaseOnly) {
  listAdd(state(), "SUBJECTLIST", "Meeting");
  EXPECT_EQ(program.read("data/subjectlist.txt"), "meeting\r\n");
  EXPECT_EQ(messages().back(), "SubjectList add: meeting");
  listAdd(state(), "OtherList", "x");
  listAdd(state(), "data/../friendlist", "x");
  EXPECT_FALSE(program.exists("data/otherlist.txt"));
  EXPECT_FALSE(program.exists("data/friendlist.txt"));
  EXPECT_EQ(messages().size(), 1u);
}

TEST_F(ListChangeTest, AnEntryWithALineBreakIsRefused) {
  writeList("keep\r\n");
  listAdd(state(), "FriendList", "evil%0D%0Aexample.com");
  EXPECT_EQ(list(), "keep\r\n");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("**", 0), 0u);
}

std::string numberedEntries(int count) {
  std::string content;
  for (int k = 0; k < count; ++k) content += "entry" + std::to_string(100000 + k) + "\r\n";
  return content;
}

TEST_F(ListChangeTest, AddFillsTheListToCapacityAndRefusesBeyondWithoutLosingLines) {
  writeList(numberedEntries(9999) + "  \r\n");
  listAdd(state(), "FriendList", "zzz");
  EXPECT_EQ(list(), numberedEntries(9999) + "zzz\r\n");
  const std::string full = list();
  listAdd(state(), "FriendList", "aaa");
  EXPECT_EQ(list(), full);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[1], "**FriendList add: the list is full (10000 entries); aaa was not added.");
}

TEST_F(ListChangeTest, DeleteDropsTheNumberedNonBlankLineAndKeepsTheRest) {
  struct Case {
    std::string before, type, number, after;
  } cases[] = {
      {" \r\nalpha\r\nbeta\r\n", "FriendList", "0", " \r\nbeta\r\n"},
      {"alpha\r\n\r\nbeta\r\ngamma", "friendlist", "1", "alpha\r\n\r\ngamma\r\n"},
      {"alpha\r\nbeta\r\n", "FRIENDLIST", "abc", "beta\r\n"},       // no number reads as 0
      {"alpha\r\nbeta\r\n", "FriendList", "+1+and+more", "alpha\r\n"},  // decoded: " 1 and more"
      {"alpha\r\nbeta\r\n", "FriendList", "1%2E0", "alpha\r\n"},
      {"alpha\r\nbeta\r\n", "FriendList", "2.5", "alpha\r\nbeta\r\n"},
      {"alpha\r\nbeta\r\n", "FriendList", "2", "alpha\r\nbeta\r\n"},
      {"alpha\r\nbeta\r\n", "FriendList", "-1", "alpha\r\nbeta\r\n"},
      {"alpha\r\nbeta\r\n", "FriendList", " ", "alpha\r\nbeta\r\n"},
      {"alpha\r\nbeta\r\n", "Other", "0", "alpha\r\nbeta\r\n"},
  };
  for (const Case& c : cases) {
    writeList(c.before);
    listDeleteEntry(state(), c.type, c.number);
    EXPECT_EQ(list(), c.after) << c.type << " " << c.number;
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(ListChangeTest, DeleteRefusesAFileBeyondCapacity) {
  writeList(numberedEntries(10001) + "\r\n");
  listDeleteEntry(state(), "FriendList", "0");
  EXPECT_EQ(list(), numberedEntries(10001) + "\r\n");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "**FriendList delete: the file has more than 10001 lines; nothing was deleted.");
  writeList(numberedEntries(10001));
  listDeleteEntry(state(), "FriendList", "0");
  EXPECT_EQ(list(), numberedEntries(10001).substr(std::string("entry100000\r\n").size()));
}

TEST_F(ListChangeTest, AMissingFileIsCreatedByAnAddAndLeftAloneByADelete) {
  listDeleteEntry(state(), "EnemyList", "0");
  EXPECT_FALSE(program.exists("data/enemylist.txt"));
  listAdd(state(), "EnemyList", "spammer.example");
  EXPECT_EQ(program.read("data/enemylist.txt"), "spammer.example\r\n");
}

TEST_F(ListChangeTest, AFileThatCannotBeReadIsLeftAsItIs) {
  QDir().mkpath(QString::fromStdString(program.path("data/friendlist.txt/inside")));
  listAdd(state(), "FriendList", "joe@example.com");
  listDeleteEntry(state(), "FriendList", "0");
  EXPECT_TRUE(program.exists("data/friendlist.txt/inside"));
  EXPECT_EQ(messages(), (std::vector<std::string>(2, "**Cannot read data/friendlist.txt; the list was not changed.")));
}

TEST_F(ListChangeTest, AFullDiskKeepsTheListAndSaysSo) {
  const std::string before = std::string(5000, 'a') + "\r\n";
  writeList(before);
  {
    testing::FileSizeLimit limit(4096);
    listAdd(state(), "FriendList", "joe@example.com");
  }
  EXPECT_EQ(list(), before);
  EXPECT_EQ(QDir(QString::fromStdString(program.path("data"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{"friendlist.txt"});
  EXPECT_EQ(messages().back(), "**Cannot write data/friendlist.txt; the list was not changed.");
}

// The log line of an add yields to the event loop between the read and the rewrite: changes that arrive then
// must follow the add, not run inside it.
TEST_F(ListChangeTest, AnAddArrivingDuringTheLogYieldFollowsTheFirst) {
  writeList("mmm\r\n");
  bool added = false;
  QObject::connect(&state().log, &EventLog::lineAppended, [&] {
    if (added) return;
    added = true;
    listAdd(state(), "FriendList", "aaa");
  });
  listAdd(state(), "FriendList", "zzz");
  EXPECT_EQ(list(), "aaa\r\nmmm\r\nzzz\r\n");
  EXPECT_EQ(messages(), (std::vector<std::string>{"FriendList add: zzz", "FriendList add: aaa"}));
}

TEST_F(ListChangeTest, ADeleteArrivingDuringTheLogYieldAppliesToTheListAfterTheAdd) {
  writeList("mmm\r\n");
  QTimer::singleShot(0, [&] { listDeleteEntry(state(), "FriendList", "0"); });
  listAdd(state(), "FriendList", "aaa");
  // Run inside the add, the delete would have removed mmm and the add's rewrite would have brought it back.
  EXPECT_EQ(list(), "mmm\r\n");
}

TEST_F(ListChangeTest, AChangeOfAnotherListRunsAtOnce) {
  writeList("mmm\r\n");
  std::string enemyDuringAdd;
  QTimer::singleShot(0, [&] {
    listAdd(state(), "EnemyList", "bad");
    enemyDuringAdd = program.read("data/enemylist.txt");
  });
  listAdd(state(), "FriendList", "aaa");
  EXPECT_EQ(enemyDuringAdd, "bad\r\n");
  EXPECT_EQ(list(), "aaa\r\nmmm\r\n");
}

}  // namespace
}  // namespace grelvane
