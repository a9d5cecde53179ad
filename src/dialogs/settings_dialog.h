#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "base/settings_form.h"
#include "mail/server_logon.h"

class QGridLayout;
class QLabel;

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
  // The OAuth2 "Sign in" button's work: saves the values, then opens the user's browser on the provider's sign-in
  // page, which comes back to the program's own web listener. False when it could not start.
  bool signIn();

  // Opens the user's browser; tests put their own.
  std::function<void(const QUrl&)> openUrl;

 private:
  // A field of the settings table, the widget that edits it.
  struct Field {
    const SettingRow* row;
    QWidget* widget;
  };

  void buildSettingRows();
  QWidget* fieldWidget(const SettingRow& row);
  int addRow(const char* label, QWidget* field, const char* toolTip, const char* besideText = nullptr);
  void buildSignInRow();
  void buildButtons();
  void fill();
  void fillField(const Field& field);
  void showSignInState();
  SettingsForm form() const;

  AppState& state_;
  QGridLayout* grid_ = nullptr;
  std::vector<Field> fields_;
  QLabel* oauth2State_ = nullptr;
};

}  // namespace grelvane
