/*
 * Checks the import of addresses into the friend list, from reading one field of a delimited file
 * to the message shown at the end. In the dialog, Load File puts the addresses into an editable
 * list, and Import merges that list into the friend list file and reports the counts. The dialog
 * tests click the real buttons, with a preset file name in place of the file picker and a
 * RecordingNotice that collects the messages. Two of them also add an address from outside the
 * dialog, to check that neither side loses an entry.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <optional>

#include "app/app_state.h"
#include "dialogs/friend_import.h"
#include "dialogs/import_dialog.h"
#include "filter/filter_lists.h"
#include "support/event_wait.h"
#include "support/recording_notice.h"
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
    // No value means that the load failed and the list must stay as it is; this is not the same as
    // a file that yields no addresses.
    std::optional<Addresses> loaded;
    const char* what;
  };
  // Positions count from 1 and are read leniently, so " 1st" is 1 and "first" is 0, which is
  // refused. One line with too few fields fails the whole file, but a blank line is skipped.
  // Quotes are stripped only after the split: the text a,"b,c" has three fields, and the third is
  // c.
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
    // A new folder for each row, so that no row can read the file of another.
    TempProgramFolder program;
    program.write("book.csv", c.fileText);
    EXPECT_EQ(friend_import::loadField(program.path("book.csv"), c.position, c.separator), c.loaded) << c.what;
  }
  TempProgramFolder program;
  EXPECT_EQ(friend_import::loadField(program.path("missing.csv"), "1", ','), std::nullopt);
}

TEST(ImportMessage, SaysWhatTheImportDid) {
  using Kind = ListImport::Kind;
  // The counts are the added and the skipped addresses, in this order; the kinds below leave them
  // out, and they are then zero.
  EXPECT_EQ(friend_import::outcomeMessage({Kind::Imported, 12, 3}), "12 addresses added. 3 skipped as duplicate.");
  EXPECT_EQ(friend_import::outcomeMessage({Kind::NothingToImport}),
            "There are no addresses to import.\nPlease import a file first.");
  for (const Kind kind : {Kind::TooManyExisting, Kind::TooManyInAll})
    EXPECT_NE(friend_import::outcomeMessage({kind}).find("nothing was imported"), std::string::npos);
}

// The order of the members matters: the dialog is built from the program's state, so program must
// come before it, and members are destroyed in reverse, which lets the dialog go first.
class ImportDialogTest : public ::testing::Test {
 protected:
  ImportDialogTest() : dialog(program.state()) {
    program.write(kFriendList, "");
    // Takes the place of the file picker. The lambda reads chosen at the time of the click, so a
    // test can set it after the dialog was built.
    dialog.chooseFile = [this](QWidget*) { return chosen; };
    dialog.show();
  }
  template <typename T>
  T* item(const char* name) {
    // findChild gives null if no child has both this name and this type.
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
  // The two buttons exclude each other, so choosing one must clear the other, in both directions.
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
  // Loading strips the quotes but keeps the capital letters; lower case comes with the import, as
  // the file contents below show.
  EXPECT_EQ(list()->toPlainText(), "Ann@A.test\nold@friend.com\n");

  list()->appendPlainText("typed@by.hand");
  // While the message is up, the import is done and a web add goes ahead at once.
  std::string listWhileShown;
  // Runs while the message is shown, that is, inside the click on ImportButton. If the import
  // still held the list at that point, this add could not go ahead.
  notice.onBox = [&](const std::string&) {
    listAdd(program.state().folder, program.state().log, FilterList::Friend, "web@x.test");
    listWhileShown = program.read(kFriendList);
  };
  item<QPushButton>("ImportButton")->click();
  EXPECT_EQ(notice.events, std::vector<std::string>{"2 addresses added. 1 skipped as duplicate."});
  EXPECT_EQ(listWhileShown, "ann@a.test\r\nold@friend.com\r\ntyped@by.hand\r\nweb@x.test\r\n");
  EXPECT_TRUE(dialog.isVisible()) << "stays open for a further import";
}

TEST_F(ImportDialogTest, AnImportClickedWhileAWebAddIsLoggedFollowsItAndNeitherEntryIsLost) {
  program.write(kFriendList, "old@friend.com\r\n");
  list()->setPlainText("imported@x.test\n");
  bool clicked = false;
  // The queued connection delivers the line through the event loop, after listAdd has returned, so
  // the click does not run in the middle of the add. The flag limits it to one click, whatever is
  // logged later.
  QObject::connect(
      &program.state().log, &EventLog::lineAppended, &dialog,
      [&](const QString& line) {
        if (clicked || !line.contains("FriendList add: ")) return;
        clicked = true;
        item<QPushButton>("ImportButton")->click();
      },
      Qt::QueuedConnection);
  std::string listWhileShown;
  notice.onBox = [&](const std::string&) { listWhileShown = program.read(kFriendList); };
  listAdd(program.state().folder, program.state().log, FilterList::Friend, "web@x.test");
  EXPECT_FALSE(clicked) << "the click waits until the add is done";
  // Here the events run: the waiting click is delivered, and the import reads a file that already
  // holds the web address.
  ASSERT_TRUE(testing::runEventsUntil([&] { return !notice.events.empty(); }));
  EXPECT_EQ(notice.events, std::vector<std::string>{"1 addresses added. 0 skipped as duplicate."});
  // The imported address, the old one and the web address are all there, in alphabetical order.
  EXPECT_EQ(listWhileShown, "imported@x.test\r\nold@friend.com\r\nweb@x.test\r\n");
}

TEST_F(ImportDialogTest, CancelledOrMissingFileOrShortLineLeavesTheList) {
  list()->setPlainText("kept\n");
  program.write("short.csv", "Ann,ann@a.test\nBob\n");
  // The null string stands for a cancelled file picker; the other two answers are a path without a
  // file and a file whose second line is too short.
  const QString answers[] = {QString(), QString::fromStdString(program.path("nowhere.csv")),
                             QString::fromStdString(program.path("short.csv"))};
  // With position 2 the line "Bob" lacks the wanted field; with position 1 the short file would
  // load.
  item<QLineEdit>("txtFieldPos")->setText("2");
  for (const QString& answer : answers) {
    chosen = answer;
    item<QPushButton>("LoadButton")->click();
    EXPECT_EQ(list()->toPlainText(), "kept\n") << answer.toStdString();
  }
  EXPECT_TRUE(notice.events.empty()) << "Load File reports nothing when it ends early";
}

TEST_F(ImportDialogTest, ImportWithAnEmptyListSaysSo) {
  // Nothing was loaded or typed, so the import ends with the hint to load a file first.
  item<QPushButton>("ImportButton")->click();
  EXPECT_EQ(notice.events, std::vector<std::string>{"There are no addresses to import.\nPlease import a file first."});
}

}  // namespace
}  // namespace grelvane
