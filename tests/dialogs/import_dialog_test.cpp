#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <optional>

#include "app/app_state.h"
#include "dialogs/friend_import.h"
#include "dialogs/import_dialog.h"
#include "support/recording_notice.h"
#include "filter/filter_lists.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::RecordingNotice;
using testing::TempProgramFolder;
using Addresses = std::vector<std::string>;

constexpr const char* kFriendList = "data/friendlist.txt";

TEST(LoadField, TakesOneFieldOfEveryLine) {
  struct Case {
    const char* fileText;
    const char* position;
    char separator;
    std::optional<Addresses> loaded;
    const char* what;
  };
  const Case cases[] = {
      {"  \"Joe@Example.com\"  ,Joe Doe\r\n", "1", ',', Addresses{"Joe@Example.com"}, "quotes and blanks go"},
      {"Ann,ann@a.test,x\nBob,bob@b.test\n", "2", ',', Addresses{"ann@a.test", "bob@b.test"}, "second field, LF"},
      {"Ann\tann@a.test\r\nBob\tbob@b.test", "2", '\t', Addresses{"ann@a.test", "bob@b.test"}, "tabs, no last end"},
      {"a,\"b,c\"\n", "3", ',', Addresses{"c"}, "quotes do not protect a separator"},
      {"Ann,ann@a.test\nBob\n", "2", ',', std::nullopt, "a line with too few fields changes nothing"},
      {"ann@a.test\n", "0", ',', std::nullopt, "position below 1"},
      {"ann@a.test\n", "first", ',', std::nullopt, "no number reads as 0"},
      {"ann@a.test\n", " 1st", ',', Addresses{"ann@a.test"}, "the leading number counts"},
      {"Ann,\nBob, \"\" \nCy,cy@c.test\n", "2", ',', Addresses{"cy@c.test"}, "empty fields are left out"},
      {"Ann,ann@a.test\r\n\r\nCy,cy@c.test\r\n", "2", ',', Addresses{"ann@a.test", "cy@c.test"}, "blank line"},
  };
  for (const Case& c : cases) {
    TempProgramFolder program;
    program.write("book.csv", c.fileText);
    EXPECT_EQ(friend_import::loadField(program.path("book.csv"), c.position, c.separator), c.loaded) << c.what;
  }
  TempProgramFolder program;
  EXPECT_EQ(friend_import::loadField(program.path("missing.csv"), "1", ','), std::nullopt);
}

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
    const friend_import::Outcome outcome = friend_import::importInto(program.path(kFriendList), c.list);
    EXPECT_EQ(outcome.kind, friend_import::Outcome::Kind::Imported) << c.what;
    EXPECT_EQ(outcome.added, c.added) << c.what;
    EXPECT_EQ(outcome.skipped, c.skipped) << c.what;
    EXPECT_EQ(program.read(kFriendList), c.after) << c.what;
  }
  EXPECT_EQ(friend_import::outcomeMessage({friend_import::Outcome::Kind::Imported, 12, 3}),
            "12 addresses added. 3 skipped as duplicate.");
}

std::string numberedEntries(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "friend" + std::to_string(100000 + i) + "@x.com\r\n";
  return text;
}

TEST(ImportInto, RefusesWhatItCannotHoldAndKeepsTheFileWhole) {
  using Kind = friend_import::Outcome::Kind;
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
    const friend_import::Outcome outcome = friend_import::importInto(program.path(kFriendList), c.list);
    EXPECT_EQ(outcome.kind, c.kind) << c.existing << " + " << c.list;
    if (c.kind == Kind::Imported) {
      EXPECT_EQ(program.read(kFriendList), before + "one@new.com\r\n");
    } else {
      EXPECT_EQ(program.read(kFriendList), before) << c.existing << " + " << c.list;
      EXPECT_NE(friend_import::outcomeMessage(outcome).find("nothing was imported"), std::string::npos);
    }
  }
}

TEST(ImportInto, AMissingFriendListOrAnEmptyListIsRefused) {
  TempProgramFolder program;
  QFile::remove(QString::fromStdString(program.path(kFriendList)));
  EXPECT_EQ(friend_import::importInto(program.path(kFriendList), "a@a.com\n").kind,
            friend_import::Outcome::Kind::FriendListUnreadable);
  EXPECT_FALSE(program.exists(kFriendList)) << "not created behind the user's back";

  program.write(kFriendList, "a@a.com\r\n");
  const friend_import::Outcome outcome = friend_import::importInto(program.path(kFriendList), "");
  EXPECT_EQ(outcome.kind, friend_import::Outcome::Kind::NothingToImport);
  EXPECT_EQ(friend_import::outcomeMessage(outcome),
            "There are no addresses to import.\nPlease import a file first.");
}

class ImportDialogTest : public ::testing::Test {
 protected:
  ImportDialogTest() : dialog(program.state()) {
    program.write(kFriendList, "");
    dialog.chooseFile = [this](QWidget*) { return chosen; };
    dialog.show();
  }
  template <typename T>
  T* item(const char* name) {
    return dialog.findChild<T*>(name);
  }
  QPlainTextEdit* list() { return item<QPlainTextEdit>("Text1"); }

  TempProgramFolder program;
  RecordingNotice notice;
  ImportDialog dialog;
  QString chosen;
};

TEST_F(ImportDialogTest, OpensWithItsTextsAndDefaults) {
  EXPECT_EQ(dialog.windowTitle(), "Import Addresses to FriendList");
  const std::pair<const char*, const char*> tips[] = {
      {"txtFieldPos", "Position of e-mail address field"},
      {"OptComma", "Select if fields separated by commas"},
      {"OptTab", "Select if fields separated by tabs"},
      {"Text1", "Editable list to be imported"},
      {"LoadButton", "Load a delimited text file containing e-mail addresses"},
      {"ImportButton", "Import list into Grelvane FriendList"},
  };
  for (const auto& [name, tip] : tips) {
    ASSERT_TRUE(item<QWidget>(name)) << name;
    EXPECT_EQ(item<QWidget>(name)->toolTip().toStdString(), tip) << name;
  }
  EXPECT_EQ(item<QLineEdit>("txtFieldPos")->text(), "1");
  EXPECT_TRUE(item<QRadioButton>("OptComma")->isChecked());
  item<QRadioButton>("OptTab")->click();
  EXPECT_FALSE(item<QRadioButton>("OptComma")->isChecked());
  item<QRadioButton>("OptComma")->click();
  EXPECT_FALSE(item<QRadioButton>("OptTab")->isChecked());
}

TEST_F(ImportDialogTest, LoadFillsTheListAndImportMergesIt) {
  program.write(kFriendList, "old@friend.com\r\n");
  program.write("book.txt", "Ann\t\"Ann@A.test\"\r\nOld\told@friend.com\r\n");
  chosen = QString::fromStdString(program.path("book.txt"));
  item<QLineEdit>("txtFieldPos")->setText("2");
  item<QRadioButton>("OptTab")->click();
  item<QPushButton>("LoadButton")->click();
  EXPECT_EQ(list()->toPlainText(), "Ann@A.test\nold@friend.com\n");

  list()->appendPlainText("typed@by.hand");
  item<QPushButton>("ImportButton")->click();
  EXPECT_EQ(notice.events, std::vector<std::string>{"2 addresses added. 1 skipped as duplicate."});
  EXPECT_EQ(program.read(kFriendList), "ann@a.test\r\nold@friend.com\r\ntyped@by.hand\r\n");
  EXPECT_TRUE(dialog.isVisible()) << "stays open for a further import";
}

TEST_F(ImportDialogTest, AnImportDuringAWebAddFollowsItAndNeitherEntryIsLost) {
  program.write(kFriendList, "old@friend.com\r\n");
  list()->setPlainText("imported@x.test\n");
  bool clicked = false;
  QObject::connect(&program.state().log, &EventLog::lineAppended, &dialog, [&](const QString& line) {
    if (clicked || !line.contains("FriendList add: ")) return;
    clicked = true;  // the add is between its read and its rewrite of the file now
    item<QPushButton>("ImportButton")->click();
  });
  listAdd(program.state().folder, program.state().log, FilterList::Friend, "web@x.test");
  ASSERT_TRUE(clicked);
  EXPECT_EQ(program.read(kFriendList), "imported@x.test\r\nold@friend.com\r\nweb@x.test\r\n");
  EXPECT_EQ(notice.events, std::vector<std::string>{"1 addresses added. 0 skipped as duplicate."});
}

TEST_F(ImportDialogTest, CancelledOrMissingFileOrShortLineLeavesTheList) {
  list()->setPlainText("kept\n");
  program.write("short.csv", "Ann,ann@a.test\nBob\n");
  const QString answers[] = {QString(), QString::fromStdString(program.path("nowhere.csv")),
                             QString::fromStdString(program.path("short.csv"))};
  item<QLineEdit>("txtFieldPos")->setText("2");
  for (const QString& answer : answers) {
    chosen = answer;
    item<QPushButton>("LoadButton")->click();
    EXPECT_EQ(list()->toPlainText(), "kept\n") << answer.toStdString();
  }
  EXPECT_TRUE(notice.events.empty()) << "Load File reports nothing when it ends early";
}

TEST_F(ImportDialogTest, ImportWithAnEmptyListSaysSo) {
  item<QPushButton>("ImportButton")->click();
  EXPECT_EQ(notice.events, std::vector<std::string>{"There are no addresses to import.\nPlease import a file first."});
}

}  // namespace
}  // namespace grelvane
