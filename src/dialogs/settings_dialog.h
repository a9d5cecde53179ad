#pragma once

#include <QDialog>
#include <string>

#include "base/settings_form.h"
#include "mail/server_logon.h"

class QCheckBox;
class QGridLayout;
class QLineEdit;

namespace grelvane {

class AppState;

// dlgConfig: the desktop form of the settings. Update stores the edited values and then tries to log onto the
// two servers, telling the user the outcome.
class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  SettingsDialog(AppState& state, QWidget* parent = nullptr);

  LogonTests logonTests;

  // The Update button's work; false when the values were refused or a server test failed.
  bool update();

 private:
  QLineEdit* addTextRow(const char* label, const char* name, const char* toolTip, const char* besideText = nullptr);
  QCheckBox* addCheckRow(const char* label, const char* name, const char* toolTip);
  int addRow(const char* label, QWidget* field, const char* name, const char* toolTip);
  void buildButtons();
  void fill();
  SettingsForm form() const;

  AppState& state_;
  QGridLayout* grid_ = nullptr;
  QCheckBox* newWindow_ = nullptr;
  QLineEdit* httpPort_ = nullptr;
  QLineEdit* checkMin_ = nullptr;
  QLineEdit* sessionMin_ = nullptr;
  QLineEdit* emailAddress_ = nullptr;
  QLineEdit* popServer_ = nullptr;
  QLineEdit* popAccount_ = nullptr;
  QLineEdit* popPassword_ = nullptr;
  QLineEdit* smtpServer_ = nullptr;
  QLineEdit* smtpUser_ = nullptr;
  QLineEdit* smtpPassword_ = nullptr;
  QCheckBox* allowPlainText_ = nullptr;
  QCheckBox* friendNeedsAuth_ = nullptr;
  QLineEdit* maxSpamSize_ = nullptr;
  QLineEdit* maxLinkSize_ = nullptr;
  QCheckBox* maxLinkSizeOn_ = nullptr;
  QLineEdit* messagesPerPage_ = nullptr;
};

}  // namespace grelvane
