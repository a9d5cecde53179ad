#pragma once

#include <QDialog>
#include <QUrl>
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/settings_form.h"
#include "mail/server_logon.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace grelvane {

class AppState;

// dlgConfig: the desktop form of the settings, in the groups of the settings page. Update stores the edited values
// and then tries to log onto the two servers, telling the user the outcome.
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
  // A field of the settings table, the widget that edits it.
  struct Field {
    const SettingRow* row;
    QWidget* widget;
  };

  void buildGroups();
  void buildSettingRows();
  QWidget* fieldWidget(const SettingRow& row);
  QGridLayout* grid(DialogGroup group) const { return grids_[static_cast<std::size_t>(group)]; }
  int addRow(QGridLayout* grid, const char* label, QWidget* field, const char* toolTip,
             const char* besideText = nullptr);
  void buildSignInRow();
  void buildButtons();
  void fill();
  void fillField(const Field& field);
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
  std::array<QGridLayout*, 4> grids_{};  // one per DialogGroup
  std::vector<Field> fields_;
  QLabel* oauth2State_ = nullptr;
};

}  // namespace grelvane
