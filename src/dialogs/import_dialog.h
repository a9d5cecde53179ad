#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace grelvane {

class AppState;

// dlgImport: loads one field of a delimited address-book file into an editable list and merges that list into
// the FriendList.
class ImportDialog : public QDialog {
  Q_OBJECT
 public:
  ImportDialog(AppState& state, QWidget* parent = nullptr);

  // Asks for the file to load; an empty answer means the user cancelled. Tests answer it themselves.
  std::function<QString(QWidget* parent)> chooseFile;

  void loadFile();
  void importList();

 private:
  void buildFields();
  void buildButtons();
  char separator() const;

  AppState& state_;
  QLineEdit* fieldPos_ = nullptr;
  QRadioButton* optComma_ = nullptr;
  QRadioButton* optTab_ = nullptr;
  QPlainTextEdit* list_ = nullptr;
};

}  // namespace grelvane
