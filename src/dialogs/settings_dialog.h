#pragma once

#include <QDialog>
#include <QUrl>
#include <deque>
#include <functional>
#include <string>

#include "base/settings_form.h"
#include "mail/server_logon.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace grelvane {

class AppState;

// dlgConfig: the desktop form of the settings. Update stores the edited values and then tries to log onto the
// two servers, telling the user the outcome.
class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  SettingsDialog(AppState& state, QWidget* parent = nullptr);

  LogonTests logonTests;

  // The Update button's work: stores the values, then tests the servers on the mail worker while the dialog stays
  // live, and tells the user the outcome. updateEnded follows the last message box.
  void update();
  // The OAuth2 "Sign in" button's work: saves the values, then opens the user's browser on the provider's sign-in
  // page, which comes back to the program's own web listener. False when it could not start.
  bool signIn();

  // Opens the user's browser; tests put their own.
  std::function<void(const QUrl&)> openUrl;

 Q_SIGNALS:
  // False when the values were refused or a server test failed.
  void updateEnded(bool serversOk);

 private:
  QLineEdit* addTextRow(const char* label, const char* name, const char* toolTip, const char* besideText = nullptr);
  QCheckBox* addCheckRow(const char* label, const char* name, const char* toolTip, const char* besideText = nullptr);
  int addRow(const char* label, QWidget* field, const char* name, const char* toolTip,
             const char* besideText = nullptr);
  void buildOAuth2Rows();
  void buildButtons();
  void fill();
  void fillOAuth2();
  void showSignInState();
  SettingsForm form() const;
  void showUpdateResult(const SettingsUpdateResult& result);
  // Message boxes one at a time, each after the one before was closed; `afterwards` runs once this one was.
  void queueBox(const std::string& text, std::function<void()> afterwards = {});
  void showNextBox();
  void updateDone(bool serversOk);

  AppState& state_;
  struct QueuedBox {
    std::string text;
    std::function<void()> afterwards;
  };
  std::deque<QueuedBox> boxes_;
  bool boxShown_ = false;
  QPushButton* updateButton_ = nullptr;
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
  QComboBox* oauth2Provider_ = nullptr;
  QLineEdit* oauth2ClientId_ = nullptr;
  QLineEdit* oauth2ClientSecret_ = nullptr;
  QLineEdit* oauth2Scope_ = nullptr;
  QLineEdit* oauth2AuthorizeUrl_ = nullptr;
  QLineEdit* oauth2TokenUrl_ = nullptr;
  QLineEdit* oauth2DeviceUrl_ = nullptr;
  QLabel* oauth2State_ = nullptr;
};

}  // namespace grelvane
