#include "filter/filter_lists.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTimer>

#include "app/app_state.h"
#include "support/event_wait.h"
#include "support/file_size_limit.h"
#include "support/log_lines.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::loggedMessages;

// A list name is matched whole, in any letter case. The names with an extension or a path in front
// must give nothing, since a name that is accepted decides which file is changed.
TEST(ListFiles, NamesMapToTheLowerCaseFiles) {
  const ProgramFolder folder{"/p"};
  EXPECT_EQ(listFilePath(folder, FilterList::Friend), "/p/data/friendlist.txt");
  EXPECT_EQ(listFilePath(folder, FilterList::Subject), "/p/data/subjectlist.txt");
  EXPECT_EQ(listFilePath(folder, FilterList::Enemy), "/p/data/enemylist.txt");
  EXPECT_EQ(listFromName("eNeMyLiSt"), FilterList::Enemy);
  EXPECT_EQ(listFromName("SUBJECTLIST"), FilterList::Subject);
  EXPECT_EQ(listFromName("FriendList.txt"), std::nullopt);
  EXPECT_EQ(listFromName("data/../friendlist"), std::nullopt);
  EXPECT_EQ(listFromName(""), std::nullopt);
}

// CR LF counts as one break, and a break at the end opens no further line: "a\n\n" gives "a" and
// one empty line, not two. Lines of blanks are kept as they are, so a rewrite can preserve them.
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
  std::string add(FilterList list, const std::string& entry) {
    return listAdd(state().folder, state().log, list, entry);
  }
  std::string remove(FilterList list, const std::string& number) {
    return listDeleteEntry(state().folder, state().log, list, number);
  }
  std::string removeNamed(FilterList list, const std::string& entry) {
    return listDeleteNamed(state().folder, state().log, list, entry);
  }

  // Starts without templates, so a list file exists only once a test or an add has written it.
  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
};

TEST_F(ListChangeTest, AddStoresTheTrimmedLowerCaseEntryInOrderOnce) {
  struct Case {
    std::string before, received, after, logged;  // logged empty: no line
  } cases[] = {
      {"", "  Joe@Example.COM  ", "joe@example.com\r\n", "FriendList add: joe@example.com"},
      {"Zed\r\n   \r\nadam\r\n", "bob", "adam\r\nbob\r\nzed\r\n", "FriendList add: bob"},
      {"b\nc", "a", "a\r\nb\r\nc\r\n", "FriendList add: a"},
      {"", "\xC3\x9C" "ber", "\xC3\xBC" "ber\r\n", "FriendList add: \xC3\xBC" "ber"},
      {"x\r\n", " ~Tilde", "x\r\n~tilde\r\n", "FriendList add: ~tilde"},  // code-unit order
      // Already there, letter case ignored: nothing changes, nothing is logged.
      {"Joe@Example.com\r\n", "JOE@example.COM", "Joe@Example.com\r\n", ""},
      {"keep\r\n", "   ", "keep\r\n", ""},
  };
  for (const Case& c : cases) {
    writeList(c.before);
    // The log grows from case to case; the mark limits the check to the lines of this add.
    const std::size_t mark = state().log.windowText().size();
    add(FilterList::Friend, c.received);
    EXPECT_EQ(list(), c.after) << c.received;
    const auto expected = c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged};
    EXPECT_EQ(loggedMessages(state().log, mark), expected) << c.received;
  }
}

TEST_F(ListChangeTest, AnEntryWithALineBreakIsRefused) {
  writeList("keep\r\n");
  add(FilterList::Friend, "evil\r\nexample.com");
  EXPECT_EQ(list(), "keep\r\n");
  // The refusal is one log line: the entry's line break does not reach the log.
  EXPECT_EQ(messages(),
            std::vector<std::string>{"**FriendList add: an entry cannot hold a line break; it was not added."});
}

// Counting from 100000 keeps the numbers at six digits, so the order of the text is the order of
// the numbers and a sorted rewrite leaves these lines in place.
std::string numberedEntries(int count) {
  std::string content;
  for (int k = 0; k < count; ++k) content += "entry" + std::to_string(100000 + k) + "\r\n";
  return content;
}

// The file starts with 9999 entries and a blank line. The blank one does not count, so "zzz"
// becomes entry 10000, and "aaa" is then refused with the file unchanged.
TEST_F(ListChangeTest, AddFillsTheListToCapacityAndRefusesBeyondWithoutLosingLines) {
  writeList(numberedEntries(9999) + "  \r\n");
  add(FilterList::Friend, "zzz");
  EXPECT_EQ(list(), numberedEntries(9999) + "zzz\r\n");
  const std::string full = list();
  add(FilterList::Friend, "aaa");
  EXPECT_EQ(list(), full);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[1], "**FriendList add: the list is full (10000 entries); aaa was not added.");
}

// The number counts from 0 and skips blank lines: in " \r\nalpha\r\nbeta" number 0 is alpha. Blank
// lines survive a delete, unlike an add, and a last line without a break gains CR LF. A number
// with no matching entry changes nothing.
TEST_F(ListChangeTest, DeleteDropsTheNumberedNonBlankLineAndKeepsTheRest) {
  struct Case {
    std::string before, number, after;
  } cases[] = {
      {" \r\nalpha\r\nbeta\r\n", "0", " \r\nbeta\r\n"},
      {"alpha\r\n\r\nbeta\r\ngamma", "1", "alpha\r\n\r\ngamma\r\n"},
      {"alpha\r\nbeta\r\n", "abc", "beta\r\n"},  // no number reads as 0
      {"alpha\r\nbeta\r\n", " 1 and more", "alpha\r\n"},
      {"alpha\r\nbeta\r\n", "1.0", "alpha\r\n"},
      {"alpha\r\nbeta\r\n", "2.5", "alpha\r\nbeta\r\n"},
      {"alpha\r\nbeta\r\n", "2", "alpha\r\nbeta\r\n"},
      {"alpha\r\nbeta\r\n", "-1", "alpha\r\nbeta\r\n"},
      {"alpha\r\nbeta\r\n", " ", "alpha\r\nbeta\r\n"},
  };
  for (const Case& c : cases) {
    writeList(c.before);
    remove(FilterList::Friend, c.number);
    EXPECT_EQ(list(), c.after) << c.number;
  }
  EXPECT_TRUE(messages().empty());
}

// The list page's buttons name the entry: a page older than the file deletes that entry or nothing, never the one
// that has since moved into its row.
TEST_F(ListChangeTest, DeleteByNameDropsEveryLineThatShowsAsTheEntryAndNothingElse) {
  struct Case {
    std::string before, entry, after, said;
  } cases[] = {
      {"alpha\r\nbeta\r\n", "beta", "alpha\r\n", "'beta' deleted from the FriendList."},
      {" \r\n  beta \r\nalpha\r\nbeta\r\n", " beta", " \r\nalpha\r\n", "'beta' deleted from the FriendList."},
      {"alpha\r\ngamma\r\n", "beta", "alpha\r\ngamma\r\n",
       "'beta' is not in the FriendList (any more); nothing was deleted."},
      {"Beta\r\n", "beta", "Beta\r\n", "'beta' is not in the FriendList (any more); nothing was deleted."},
      {"alpha\r\n", "  ", "alpha\r\n", "Nothing was deleted: no entry was named."},
  };
  for (const Case& c : cases) {
    writeList(c.before);
    EXPECT_EQ(removeNamed(FilterList::Friend, c.entry), c.said) << c.entry;
    EXPECT_EQ(list(), c.after) << c.entry;
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(ListChangeTest, EachChangeSaysWhatItDid) {
  writeList("alpha\r\n");
  EXPECT_EQ(add(FilterList::Friend, " Joe@Example.com"), "'joe@example.com' added to the FriendList.");
  EXPECT_EQ(add(FilterList::Friend, "ALPHA"), "'alpha' is already in the FriendList.");
  EXPECT_EQ(add(FilterList::Friend, " "), "Nothing was added: the entry is empty.");
  EXPECT_EQ(add(FilterList::Friend, "a\nb"), "Nothing was added: an entry cannot hold a line break.");
  EXPECT_EQ(remove(FilterList::Friend, "1"), "'joe@example.com' deleted from the FriendList.");
  EXPECT_EQ(remove(FilterList::Friend, "5"), "Nothing was deleted: the FriendList has no entry of that number.");
  EXPECT_EQ(remove(FilterList::Friend, ""), "Nothing was deleted: no entry was picked.");
  EXPECT_EQ(list(), "alpha\r\n");
}

// The limit for a delete counts lines, blank ones included: 10001 entries and an empty line make
// 10002 and are refused, while 10001 lines are accepted and lose their first entry.
TEST_F(ListChangeTest, DeleteRefusesAFileBeyondCapacity) {
  writeList(numberedEntries(10001) + "\r\n");
  remove(FilterList::Friend, "0");
  EXPECT_EQ(list(), numberedEntries(10001) + "\r\n");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "**FriendList delete: the file has more than 10001 lines; nothing was deleted.");
  writeList(numberedEntries(10001));
  remove(FilterList::Friend, "0");
  EXPECT_EQ(list(), numberedEntries(10001).substr(std::string("entry100000\r\n").size()));
}

TEST_F(ListChangeTest, AMissingFileIsCreatedByAnAddAndLeftAloneByADelete) {
  remove(FilterList::Enemy, "0");
  EXPECT_FALSE(program.exists("data/enemylist.txt"));
  add(FilterList::Enemy, "spammer.example");
  EXPECT_EQ(program.read("data/enemylist.txt"), "spammer.example\r\n");
}

TEST_F(ListChangeTest, AFileThatCannotBeReadIsLeftAsItIs) {
  QDir().mkpath(QString::fromStdString(program.path("data/friendlist.txt/inside")));
  EXPECT_EQ(add(FilterList::Friend, "joe@example.com"), "Nothing was added: data/friendlist.txt cannot be read.");
  EXPECT_EQ(remove(FilterList::Friend, "0"), "Nothing was deleted: data/friendlist.txt cannot be read.");
  EXPECT_TRUE(program.exists("data/friendlist.txt/inside"));
  EXPECT_EQ(messages(), (std::vector<std::string>(2, "**Cannot read data/friendlist.txt; the list was not changed.")));
}

TEST_F(ListChangeTest, AFullDiskKeepsTheListAndSaysSo) {
  const std::string before = std::string(5000, 'a') + "\r\n";
  writeList(before);
  {
    testing::FileSizeLimit limit(4096);
    EXPECT_EQ(add(FilterList::Friend, "joe@example.com"),
              "'joe@example.com' was not added: data/friendlist.txt cannot be written.");
  }
  EXPECT_EQ(list(), before);
  EXPECT_EQ(QDir(QString::fromStdString(program.path("data"))).entryList(QDir::Files | QDir::Hidden),
            QStringList{"friendlist.txt"});
  EXPECT_EQ(messages().back(), "**Cannot write data/friendlist.txt; the list was not changed.");
}

// An add logs its line between the read and the rewrite, and never yields there: a change asked for meanwhile (a
// view that answers the line, a timer) runs after the add's rewrite, never inside it.
TEST_F(ListChangeTest, AnAddAskedForByAViewOfTheLogFollowsTheFirst) {
  writeList("mmm\r\n");
  bool added = false;
  QObject::connect(
      &state().log, &EventLog::lineAppended, &state(),
      [&] {
        // The second add logs a line too; without this guard each line would queue another add.
        if (added) return;
        added = true;
        add(FilterList::Friend, "aaa");
      },
      Qt::QueuedConnection);
  add(FilterList::Friend, "zzz");
  EXPECT_EQ(list(), "mmm\r\nzzz\r\n");
  ASSERT_TRUE(testing::runEventsUntil([&] { return added; }));
  EXPECT_EQ(list(), "aaa\r\nmmm\r\nzzz\r\n");
  EXPECT_EQ(messages(), (std::vector<std::string>{"FriendList add: zzz", "FriendList add: aaa"}));
}

TEST_F(ListChangeTest, ChangesFromTheEventLoopApplyToTheListsAfterTheAdd) {
  writeList("mmm\r\n");
  bool ran = false;
  // A timer of 0 fires only when the event loop runs. Were the add to run the loop, the delete
  // would happen inside it. As it is, the delete finds "aaa" at number 0 and leaves "mmm".
  QTimer::singleShot(0, [&] {
    remove(FilterList::Friend, "0");
    add(FilterList::Enemy, "bad");
    ran = true;
  });
  add(FilterList::Friend, "aaa");
  EXPECT_EQ(list(), "aaa\r\nmmm\r\n");
  ASSERT_TRUE(testing::runEventsUntil([&] { return ran; }));
  // Run inside the add, the delete would have removed mmm and the add's rewrite would have brought it back.
  EXPECT_EQ(list(), "mmm\r\n");
  EXPECT_EQ(program.read("data/enemylist.txt"), "bad\r\n");
}

// Covers both a std::exception, whose text reaches the log, and a thrown int, which has none. The
// add that follows uses the same path, so it shows that a change that failed does not leave the
// file blocked.
TEST_F(ListChangeTest, AChangeThatThrowsIsDroppedWithALogLine) {
  const std::string path = program.path("data/friendlist.txt");
  changeListFile(state().log, path, [] { throw std::out_of_range("index 10001 out of range"); });
  changeListFile(state().log, path, [] { throw 7; });
  add(FilterList::Friend, "joe@example.com");
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "**A change of data/friendlist.txt stopped with an error: index 10001 out of range",
                            "**A change of data/friendlist.txt stopped with an error.",
                            "FriendList add: joe@example.com"}));
  EXPECT_EQ(list(), "joe@example.com\r\n");
}

}  // namespace
}  // namespace grelvane
