#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QGridLayout;
class QLineEdit;

namespace grelvane {

class AppState;
class MailClient;

// dlgConfig: the desktop form of the settings. Update stores the edited values and then tries to log onto the
// two servers, telling the user the outcome.
class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  SettingsDialog(AppState& state, QWidget* parent = nullptr);

  // The two log-on tests; tests put their own to answer without servers.
  std::function<bool(MailClient&)> popLogon;
  std::function<bool(MailClient&)> smtpLogon;

  // The Update button's work; false when the values were refused or a server test failed.
  bool update();

 private:
  QLineEdit* addTextRow(const char* label, const char* name, const char* toolTip, const char* besideText = nullptr);
  QCheckBox* addCheckRow(const char* label, const char* name, const char* toolTip);
  int addRow(const char* label, QWidget* field, const char* name, const char* toolTip);
  void buildButtons();
  void fill();
  void store(int32_t listenPort, int16_t messagesPerPage);
  bool testServers();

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
  QLineEdit* maxSpamSize_ = nullptr;
  QLineEdit* maxLinkSize_ = nullptr;
  QCheckBox* maxLinkSizeOn_ = nullptr;
  QLineEdit* messagesPerPage_ = nullptr;
};

}  // namespace grelvane
