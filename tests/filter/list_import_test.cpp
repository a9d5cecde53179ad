/*
 * Checks how text is merged into the friend list of a temporary program folder. Each case writes
 * the file, imports one list and compares the outcome's kind and the exact bytes on disk, with the
 * added and skipped counts where a merge is expected. Refused imports must leave the file as it
 * was, and a missing file must stay missing.
 */
#include "filter/list_import.h"

#include <gtest/gtest.h>

#include <QFile>

#include "app/app_state.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

constexpr const char* kFriendList = "data/friendlist.txt";

TEST(ImportInto, MergesSortsAndCounts) {
  struct Case {
    const char* before;
    const char* list;
    const char* after;
    int added, skipped;
    const char* what;
  };
  const Case cases[] = {
      {"Joe@x.com\r\n\r\nadam@y.com\r\n", "JOE@X.COM\n", "Joe@x.com\r\nadam@y.com\r\n", 0, 1,
       "a duplicate in another case; the file is still rewritten sorted, blank lines gone"},
      {"zed@z.com\r\n", "New@B.com\nnew@b.com\n", "new@b.com\r\nnew@b.com\r\nzed@z.com\r\n", 2, 0,
       "new entries in lower case, a repeated one added each time"},
      {"", "a@a.com\n\n   \n", "a@a.com\r\n", 1, 0, "the blank and trailing lines are ignored"},
      {"  Kept@K.com  \r\n", "b@b.com", "Kept@K.com\r\nb@b.com\r\n", 1, 0,
       "existing entries trimmed, in their own case; code-unit order"},
  };
  for (const Case& c : cases) {
    TempProgramFolder program;
    program.write(kFriendList, c.before);
    const ListImport outcome = listImport(program.state().folder, FilterList::Friend, c.list);
    EXPECT_EQ(outcome.kind, ListImport::Kind::Imported) << c.what;
    EXPECT_EQ(outcome.added, c.added) << c.what;
    EXPECT_EQ(outcome.skipped, c.skipped) << c.what;
    EXPECT_EQ(program.read(kFriendList), c.after) << c.what;
  }
}

std::string numberedEntries(int count) {
  std::string text;
  // Starting at 100000 gives each number six digits, so the entries are already in code-unit order
  // and a sorted rewrite leaves them in place.
  for (int i = 0; i < count; ++i) text += "friend" + std::to_string(100000 + i) + "@x.com\r\n";
  return text;
}

TEST(ImportInto, RefusesWhatItCannotHoldAndKeepsTheFileWhole) {
  using Kind = ListImport::Kind;
  struct Case {
    int existing;
    const char* list;
    Kind kind;
  };
  const Case cases[] = {
      {9999, "one@new.com\n", Kind::Imported},
      {9999, "one@new.com\ntwo@new.com\n", Kind::TooManyInAll},
      {10001, "one@new.com\n", Kind::TooManyExisting},
      {10001, "friend100000@x.com\n", Kind::TooManyExisting},
  };
  for (const Case& c : cases) {
    TempProgramFolder program;
    const std::string before = numberedEntries(c.existing);
    program.write(kFriendList, before);
    const ListImport outcome = listImport(program.state().folder, FilterList::Friend, c.list);
    EXPECT_EQ(outcome.kind, c.kind) << c.existing << " + " << c.list;
    if (c.kind == Kind::Imported) {
      EXPECT_EQ(program.read(kFriendList), before + "one@new.com\r\n");
    } else {
      EXPECT_EQ(program.read(kFriendList), before) << c.existing << " + " << c.list;
    }
  }
}

TEST(ImportInto, AMissingFriendListOrAnEmptyListIsRefused) {
  TempProgramFolder program;
  QFile::remove(QString::fromStdString(program.path(kFriendList)));
  EXPECT_EQ(listImport(program.state().folder, FilterList::Friend, "a@a.com\n").kind,
            ListImport::Kind::ListUnreadable);
  EXPECT_FALSE(program.exists(kFriendList)) << "not created behind the user's back";

  program.write(kFriendList, "a@a.com\r\n");
  EXPECT_EQ(listImport(program.state().folder, FilterList::Friend, "").kind, ListImport::Kind::NothingToImport);
}

}  // namespace
}  // namespace grelvane
