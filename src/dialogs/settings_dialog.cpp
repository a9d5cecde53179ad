#include "dialogs/settings_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_state.h"
#include "app/config.h"
#include "base/numbers.h"
#include "dialogs/program_title.h"
#include "mail/mail_client.h"
#include "platform/event_loop.h"
#include "platform/user_notice.h"

namespace grelvane {
namespace {

constexpr int kLabelColumn = 0, kFieldColumn = 1, kSwitchColumn = 2, kBesideColumn = 3;

std::string textOf(const QLineEdit* box) { return box->text().toStdString(); }
void setBox(QLineEdit* box, const std::string& text) { box->setText(QString::fromStdString(text)); }
void setBox(QLineEdit* box, long number) { box->setText(QString::number(number)); }

// A box that holds a "*" still shows the mask of the stored password, so the stored one stays.
void storePassword(const QLineEdit* box, std::string& password) {
  const std::string typed = textOf(box);
  if (typed.find('*') == std::string::npos) password = typed;
}

}  // namespace

SettingsDialog::SettingsDialog(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName("dlgConfig");
  setWindowTitle("Config");
  setWindowModality(Qt::WindowModal);
  popLogon = [](MailClient& client) { return client.popLogon(); };
  smtpLogon = [](MailClient& client) { return client.smtpLogon(); };

  auto* column = new QVBoxLayout(this);
  grid_ = new QGridLayout;
  column->addLayout(grid_);

  newWindow_ = addCheckRow("Display in New Window:", "ckNEW_WINDOW", "Displays email/spam in new browser window");
  httpPort_ = addTextRow("HTTP Port:", "txtHTTP_PORT_CFG", "HTTP Port that Grelvane listens to", "Chg req restart");
  checkMin_ = addTextRow("Filter Timer:", "txtCHECK_MIN", "How often to automatically filter for spam", "mins (10-60)");
  sessionMin_ = addTextRow("Session Timeout:", "txtSESSION_MIN", "How long before user must relogin", "mins (10-60)");
  emailAddress_ = addTextRow("Email Address:", "txtEMAIL_ADDRESS", "Account e-mail address");
  popServer_ = addTextRow("POP3 Mail Server:", "txtPOP_SERVER", "POP3 mail server name");
  popAccount_ = addTextRow("Account Name:", "txtPOP_ACCOUNT", "E-mail account name");
  popPassword_ = addTextRow("Account Password:", "txtPOP_PASSWORD", "E-mail account password");
  smtpServer_ = addTextRow("SMTP Server:", "txtSMTP_SERVER", "Server used to send mail");
  smtpUser_ = addTextRow("SMTP Auth Username:", "txtSMTP_USER", "Sending server username. Not always required.");
  smtpPassword_ =
      addTextRow("SMTP Auth Password:", "txtSMTP_PASSWORD", "Sending server password. Not always required.");
  allowPlainText_ = addCheckRow("Allow Plain Text:", "ckALLOW_PLAIN_TEXT",
                                "Sends the passwords unencrypted to a server that offers no TLS: anyone on the "
                                "way can read them, and a man in the middle can make any server look so");
  grid_->addWidget(new QLabel("Warning: passwords readable on the way", this), grid_->rowCount() - 1,
                   kBesideColumn);
  maxSpamSize_ = addTextRow("Maximum Spam Size:", "txtMAX_SPAM_SIZE",
                            "Messages larger than this are not considered spam", "kbytes (10-30000)");
  maxLinkSize_ = addTextRow("Maximum Link Size", "txtMAX_LINK_SIZE",
                            "No link to read messages is provided if larger than this", "kbytes (10-30000)");
  maxLinkSizeOn_ = new QCheckBox("On/Off", this);
  maxLinkSizeOn_->setObjectName("ckMAX_LINK_SIZE_ON");
  grid_->addWidget(maxLinkSizeOn_, grid_->rowCount() - 1, kSwitchColumn);
  messagesPerPage_ = addTextRow("Messages Per Page", "txtMESSAGES_PER_PAGE", "Number of messages to show per page");

  // The passwords are never shown, not even their masks' characters while typing.
  popPassword_->setEchoMode(QLineEdit::Password);
  smtpPassword_->setEchoMode(QLineEdit::Password);

  buildButtons();
  fill();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QLineEdit* SettingsDialog::addTextRow(const char* label, const char* name, const char* toolTip,
                                      const char* besideText) {
  auto* box = new QLineEdit(this);
  const int row = addRow(label, box, name, toolTip);
  if (besideText) grid_->addWidget(new QLabel(besideText, this), row, kBesideColumn);
  return box;
}

QCheckBox* SettingsDialog::addCheckRow(const char* label, const char* name, const char* toolTip) {
  auto* box = new QCheckBox(this);
  addRow(label, box, name, toolTip);
  return box;
}

int SettingsDialog::addRow(const char* label, QWidget* field, const char* name, const char* toolTip) {
  const int row = grid_->rowCount();
  field->setObjectName(name);
  field->setToolTip(toolTip);
  grid_->addWidget(new QLabel(label, this), row, kLabelColumn);
  grid_->addWidget(field, row, kFieldColumn);
  return row;
}

void SettingsDialog::buildButtons() {
  auto* save = new QPushButton("Update", this);
  save->setObjectName("SaveButton");
  save->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("CancelButton");
  connect(save, &QPushButton::clicked, this, [this] { update(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(save);
  row->addWidget(cancel);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void SettingsDialog::fill() {
  const Settings& s = state_.settings;
  newWindow_->setChecked(s.NEW_WINDOW);
  setBox(httpPort_, s.HTTP_PORT_CFG);
  setBox(checkMin_, s.CHECK_MIN);
  setBox(sessionMin_, s.SESSION_MIN);
  setBox(emailAddress_, s.EMAIL_ADDRESS);
  setBox(popServer_, s.POP_SERVER);
  setBox(popAccount_, s.POP_ACCOUNT);
  setBox(popPassword_, passwordMask(s.POP_PASSWORD));
  setBox(smtpServer_, s.SMTP_SERVER);
  setBox(smtpUser_, s.SMTP_USER);
  setBox(smtpPassword_, passwordMask(s.SMTP_PASSWORD));
  allowPlainText_->setChecked(s.ALLOW_PLAIN_TEXT);
  setBox(maxSpamSize_, s.MAX_SPAM_SIZE);
  setBox(maxLinkSize_, s.MAX_LINK_SIZE);
  maxLinkSizeOn_->setChecked(s.MAX_LINK_SIZE_ON);
  setBox(messagesPerPage_, s.MESSAGES_PER_PAGE);
}

bool SettingsDialog::update() {
  // Refused before anything is stored, so a typing slip never half-saves the settings.
  const std::optional<int32_t> port = numbers::roundedInt32(textOf(httpPort_));
  if (!port) {
    platform::messageBox(kProgramTitle, "HTTP Port must be a whole number.");
    return false;
  }
  const std::optional<int16_t> perPage = numbers::roundedInt16(textOf(messagesPerPage_));
  if (!perPage) {
    platform::messageBox(kProgramTitle, "Messages Per Page must be a whole number from -32768 to 32767.");
    return false;
  }
  store(*port, *perPage);
  configSave(state_);
  platform::yieldToEventLoop();
  const bool serversOk = testServers();
  platform::messageBox(kProgramTitle, "Settings updated");
  // After a failed test the values stay in the boxes (they are saved already) for another try.
  if (serversOk) accept();
  return serversOk;
}

void SettingsDialog::store(int32_t listenPort, int16_t messagesPerPage) {
  Settings& s = state_.settings;
  s.NEW_WINDOW = newWindow_->isChecked();
  s.HTTP_PORT_CFG = textOf(httpPort_);
  s.listenPort = listenPort;
  configCkCHECK_MIN(state_.bounds, textOf(checkMin_), s.CHECK_MIN);
  configCkSESSION_MIN(state_.bounds, textOf(sessionMin_), s.SESSION_MIN);
  s.EMAIL_ADDRESS = textOf(emailAddress_);
  s.POP_SERVER = textOf(popServer_);
  s.POP_ACCOUNT = textOf(popAccount_);
  storePassword(popPassword_, s.POP_PASSWORD);
  s.SMTP_SERVER = textOf(smtpServer_);
  s.SMTP_USER = textOf(smtpUser_);
  storePassword(smtpPassword_, s.SMTP_PASSWORD);
  s.ALLOW_PLAIN_TEXT = allowPlainText_->isChecked();
  configCkMAX_SPAM_SIZE(textOf(maxSpamSize_), s.MAX_SPAM_SIZE);
  configCkMAX_LINK_SIZE(textOf(maxLinkSize_), s.MAX_LINK_SIZE);
  s.MAX_LINK_SIZE_ON = maxLinkSizeOn_->isChecked();
  s.MESSAGES_PER_PAGE = messagesPerPage;
}

bool SettingsDialog::testServers() {
  const Settings& s = state_.settings;
  const auto client = mailClientFor(s, state_.mailTimeout);
  platform::messageBox(kProgramTitle, "Grelvane will now attempt to connect to servers.\nThis may take a few seconds.");
  bool ok = true;
  auto check = [&ok](bool loggedOn, const char* failure) {
    if (loggedOn) return;
    platform::beep();
    platform::messageBox(kProgramTitle, failure);
    ok = false;
  };
  if (!s.POP_SERVER.empty()) check(popLogon(*client), "Cannot log onto POP3 Server!");
  if (!s.SMTP_SERVER.empty()) check(smtpLogon(*client), "Cannot log onto SMTP Server!");
  return ok;
}

}  // namespace grelvane
