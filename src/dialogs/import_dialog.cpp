/*
 * Lets the user load addresses from a delimited file, edit them as plain text and merge them into
 * the FriendList. Loading and importing meet only in the text box: loadFile replaces its text, and
 * importList sends whatever it holds at that moment, whether loaded, edited or typed by hand. The
 * field position and the delimiter matter to loading alone. The box's layout has to exist before
 * the two build methods run, since both add to it.
 */
#include "dialogs/import_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "dialogs/friend_import.h"
#include "dialogs/program_title.h"
#include "filter/filter_lists.h"
#include "filter/list_import.h"
#include "platform/user_notice.h"

namespace grelvane {
namespace {

QString askForFile(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, "Select comma delimited text file.", QString(),
                                      "Text Files (*.txt);;(*.csv);;(All files) (*)");
}

}  // namespace

ImportDialog::ImportDialog(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName("dlgImport");
  setWindowTitle("Import Addresses to FriendList");
  setWindowModality(Qt::WindowModal);
  // Set before any button can be pressed; loadFile calls it without checking that it holds a
  // function.
  chooseFile = askForFile;
  // Given the dialog as its parent, the layout installs itself there. The build methods fetch it
  // again through layout() and cast it to QVBoxLayout, so another kind of layout here would break
  // them.
  new QVBoxLayout(this);
  buildFields();
  buildButtons();
  resize(420, 360);
}

void ImportDialog::buildFields() {
  auto* grid = new QGridLayout;
  fieldPos_ = new QLineEdit("1", this);
  fieldPos_->setObjectName("txtFieldPos");
  fieldPos_->setToolTip("Position of e-mail address field");
  fieldPos_->setMaximumWidth(60);
  grid->addWidget(new QLabel("Field position:", this), 0, 0);
  grid->addWidget(fieldPos_, 0, 1, Qt::AlignLeft);

  // Siblings of one parent, so the two are exclusive by themselves.
  optComma_ = new QRadioButton("Comma delimited", this);
  optComma_->setObjectName("OptComma");
  optComma_->setToolTip("Select if fields separated by commas");
  optComma_->setChecked(true);
  optTab_ = new QRadioButton("Tab delimited", this);
  optTab_->setObjectName("OptTab");
  optTab_->setToolTip("Select if fields separated by tabs");
  grid->addWidget(optComma_, 1, 1);
  grid->addWidget(optTab_, 2, 1);

  list_ = new QPlainTextEdit(this);
  list_->setObjectName("Text1");
  list_->setToolTip("Editable list to be imported");
  // Each address has a line of its own, and without wrapping a long one still looks like a single
  // entry.
  list_->setLineWrapMode(QPlainTextEdit::NoWrap);
  grid->addWidget(new QLabel("Import List:", this), 3, 0, Qt::AlignTop);
  grid->addWidget(list_, 3, 1);
  static_cast<QVBoxLayout*>(layout())->addLayout(grid);
}

void ImportDialog::buildButtons() {
  auto* load = new QPushButton("Load File", this);
  load->setObjectName("LoadButton");
  load->setToolTip("Load a delimited text file containing e-mail addresses");
  auto* import = new QPushButton("Import into Grelvane", this);
  import->setObjectName("ImportButton");
  import->setToolTip("Import list into Grelvane FriendList");
  connect(load, &QPushButton::clicked, this, &ImportDialog::loadFile);
  connect(import, &QPushButton::clicked, this, &ImportDialog::importList);
  auto* row = new QHBoxLayout;
  row->addWidget(load);
  row->addStretch();
  row->addWidget(import);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

// Tab stands for every case in which the comma button is not checked.
char ImportDialog::separator() const { return optComma_->isChecked() ? ',' : '\t'; }

void ImportDialog::loadFile() {
  const QString path = chooseFile(this);
  // Cancelling, or naming something that is not an existing file, leaves the list as it is.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  const auto addresses =
      friend_import::loadField(path.toStdString(), fieldPos_->text().toStdString(), separator());
  // A refused load keeps the present list too, edits included, and shows no message.
  if (!addresses) return;
  QString listText;
  // Every address ends in a line feed, the last one too; no addresses give an empty text, which
  // clears the box.
  for (const std::string& address : *addresses) listText += QString::fromStdString(address) + '\n';
  list_->setPlainText(listText);
}

void ImportDialog::importList() {
  const ProgramFolder& folder = state_.folder;
  ListImport outcome;
  // The lambda fills the local outcome by reference, so the import has to run before
  // changeListFile returns; the message below reads the result.
  changeListFile(state_.log, listFilePath(folder, FilterList::Friend),
                 [&] { outcome = listImport(folder, FilterList::Friend, list_->toPlainText().toStdString()); });
  platform::messageBox(kProgramTitle, friend_import::outcomeMessage(outcome));
  // The dialog stays open, so a further list can be loaded and imported.
}

}  // namespace grelvane
