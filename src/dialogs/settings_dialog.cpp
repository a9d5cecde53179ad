#include "dialogs/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_state.h"
#include "app/settings_update.h"
#include "dialogs/program_title.h"
#include "oauth/oauth2_tokens.h"
#include "platform/user_notice.h"

namespace grelvane {
namespace {

constexpr int kLabelColumn = 0, kFieldColumn = 1, kSwitchColumn = 2, kBesideColumn = 3;

std::string textOf(const QLineEdit* box) { return box->text().toStdString(); }
void setBox(QLineEdit* box, const std::string& text) { box->setText(QString::fromStdString(text)); }
void setBox(QLineEdit* box, long number) { box->setText(QString::number(number)); }

// The stored provider names and their captions; the first is none.
const std::pair<const char*, const char*> kProviders[] = {
    {"", "None (passwords)"}, {"microsoft", "Microsoft"}, {"google", "Google"}, {"custom", "Custom"}};

}  // namespace

SettingsDialog::SettingsDialog(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName("dlgConfig");
  setWindowTitle("Config");
  setWindowModality(Qt::WindowModal);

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
                                "way can read them, and a man in the middle can make any server look so",
                                "Warning: passwords readable on the way");
  friendNeedsAuth_ = addCheckRow("Friends Must Pass Checks:", "ckFRIEND_NEEDS_AUTH",
                                 "A FriendList match counts only when your provider's check of the sender "
                                 "(Authentication-Results) did not fail",
                                 "Forged senders cannot pass the FriendList");
  maxSpamSize_ = addTextRow("Maximum Spam Size:", "txtMAX_SPAM_SIZE",
                            "Messages larger than this are not considered spam", "kbytes (10-30000)");
  maxLinkSize_ = addTextRow("Maximum Link Size", "txtMAX_LINK_SIZE",
                            "No link to read messages is provided if larger than this", "kbytes (10-30000)");
  maxLinkSizeOn_ = new QCheckBox("On/Off", this);
  maxLinkSizeOn_->setObjectName("ckMAX_LINK_SIZE_ON");
  grid_->addWidget(maxLinkSizeOn_, grid_->rowCount() - 1, kSwitchColumn);
  messagesPerPage_ = addTextRow("Messages Per Page", "txtMESSAGES_PER_PAGE", "Number of messages to show per page");
  buildOAuth2Rows();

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
  addRow(label, box, name, toolTip, besideText);
  return box;
}

QCheckBox* SettingsDialog::addCheckRow(const char* label, const char* name, const char* toolTip,
                                       const char* besideText) {
  auto* box = new QCheckBox(this);
  addRow(label, box, name, toolTip, besideText);
  return box;
}

int SettingsDialog::addRow(const char* label, QWidget* field, const char* name, const char* toolTip,
                           const char* besideText) {
  const int row = grid_->rowCount();
  field->setObjectName(name);
  field->setToolTip(toolTip);
  grid_->addWidget(new QLabel(label, this), row, kLabelColumn);
  grid_->addWidget(field, row, kFieldColumn);
  if (besideText) grid_->addWidget(new QLabel(besideText, this), row, kBesideColumn);
  return row;
}

void SettingsDialog::buildOAuth2Rows() {
  oauth2Provider_ = new QComboBox(this);
  for (const auto& [name, caption] : kProviders) oauth2Provider_->addItem(caption, QString(name));
  addRow("OAuth2 Provider:", oauth2Provider_, "cboOAUTH2_PROVIDER",
         "Sign in with a token instead of the passwords, for providers that take no password");
  oauth2ClientId_ = addTextRow("OAuth2 Client ID:", "txtOAUTH2_CLIENT_ID", "The id of the client you registered");
  oauth2ClientSecret_ = addTextRow("OAuth2 Client Secret:", "txtOAUTH2_CLIENT_SECRET",
                                   "The client's secret. Empty for a public client.");
  oauth2ClientSecret_->setEchoMode(QLineEdit::Password);
  oauth2Scope_ = addTextRow("OAuth2 Scope:", "txtOAUTH2_SCOPE", "What to ask for (custom provider only)");
  oauth2AuthorizeUrl_ = addTextRow("Authorization Endpoint:", "txtOAUTH2_AUTHORIZE_URL", "Custom provider only");
  oauth2TokenUrl_ = addTextRow("Token Endpoint:", "txtOAUTH2_TOKEN_URL", "Custom provider only");
  oauth2DeviceUrl_ = addTextRow("Device Endpoint:", "txtOAUTH2_DEVICE_URL", "Custom provider only");
  auto* signInButton = new QPushButton("Sign in", this);
  connect(signInButton, &QPushButton::clicked, this, [this] { signIn(); });
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  oauth2State_ = new QLabel(this);
  oauth2State_->setObjectName("lblOAUTH2_STATE");
  const int row = addRow("OAuth2 Sign-in:", signInButton, "cmdOAUTH2_SIGN_IN",
                         "Saves the settings and opens your browser on the provider's sign-in page");
  grid_->addWidget(oauth2State_, row, kBesideColumn);
  // The callback arrives on the web listener while the dialog is open, and logs its outcome; so does a refused
  // refresh. Only those lines can change the state, and a filter run logs thousands of others.
  connect(&state_.log, &EventLog::lineAppended, this, [this](const QString& line) {
    if (line.contains(QLatin1String("OAuth2"))) showSignInState();
  });
}

void SettingsDialog::buildButtons() {
  auto* save = updateButton_ = new QPushButton("Update", this);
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
  friendNeedsAuth_->setChecked(s.FRIEND_NEEDS_AUTH);
  setBox(maxSpamSize_, s.MAX_SPAM_SIZE);
  setBox(maxLinkSize_, s.MAX_LINK_SIZE);
  maxLinkSizeOn_->setChecked(s.MAX_LINK_SIZE_ON);
  setBox(messagesPerPage_, s.MESSAGES_PER_PAGE);
  fillOAuth2();
}

void SettingsDialog::fillOAuth2() {
  const Settings& s = state_.settings;
  oauth2Provider_->setCurrentIndex(
      std::max(0, oauth2Provider_->findData(QString::fromStdString(oauth2ProviderValue(s.OAUTH2_PROVIDER)))));
  setBox(oauth2ClientId_, s.OAUTH2_CLIENT_ID);
  setBox(oauth2ClientSecret_, passwordMask(s.OAUTH2_CLIENT_SECRET));
  setBox(oauth2Scope_, s.OAUTH2_SCOPE);
  setBox(oauth2AuthorizeUrl_, s.OAUTH2_AUTHORIZE_URL);
  setBox(oauth2TokenUrl_, s.OAUTH2_TOKEN_URL);
  setBox(oauth2DeviceUrl_, s.OAUTH2_DEVICE_URL);
  showSignInState();
}

void SettingsDialog::showSignInState() {
  const bool in = signedIn(state_.folder.root, state_.settings);
  const bool waiting = !in && state_.browserSignIn.pending();
  oauth2State_->setText(in ? "Signed in" : waiting ? "Waiting for the browser" : "Not signed in");
}

SettingsForm SettingsDialog::form() const {
  SettingsForm form;
  form.NEW_WINDOW = newWindow_->isChecked();
  form.HTTP_PORT_CFG = textOf(httpPort_);
  form.CHECK_MIN = textOf(checkMin_);
  form.SESSION_MIN = textOf(sessionMin_);
  form.EMAIL_ADDRESS = textOf(emailAddress_);
  form.POP_SERVER = textOf(popServer_);
  form.POP_ACCOUNT = textOf(popAccount_);
  form.POP_PASSWORD = textOf(popPassword_);
  form.SMTP_SERVER = textOf(smtpServer_);
  form.SMTP_USER = textOf(smtpUser_);
  form.SMTP_PASSWORD = textOf(smtpPassword_);
  form.MAX_SPAM_SIZE = textOf(maxSpamSize_);
  form.MAX_LINK_SIZE = textOf(maxLinkSize_);
  form.MAX_LINK_SIZE_ON = maxLinkSizeOn_->isChecked();
  form.MESSAGES_PER_PAGE = textOf(messagesPerPage_);
  form.ALLOW_PLAIN_TEXT = allowPlainText_->isChecked();
  form.FRIEND_NEEDS_AUTH = friendNeedsAuth_->isChecked();
  form.OAUTH2_PROVIDER = oauth2Provider_->currentData().toString().toStdString();
  form.OAUTH2_CLIENT_ID = textOf(oauth2ClientId_);
  form.OAUTH2_CLIENT_SECRET = textOf(oauth2ClientSecret_);
  form.OAUTH2_SCOPE = textOf(oauth2Scope_);
  form.OAUTH2_AUTHORIZE_URL = textOf(oauth2AuthorizeUrl_);
  form.OAUTH2_TOKEN_URL = textOf(oauth2TokenUrl_);
  form.OAUTH2_DEVICE_URL = textOf(oauth2DeviceUrl_);
  return form;
}

void SettingsDialog::update() {
  // One update at a time: the button comes back with the last message box of this one.
  updateButton_->setEnabled(false);
  const QPointer<SettingsDialog> self(this);
  settingsUpdate(
      state_, form(), [self](const SettingsUpdateResult& result) { if (self) self->showUpdateResult(result); },
      logonTests,
      [this] { queueBox("Grelvane will now attempt to connect to servers.\nThis may take a few seconds."); });
}

void SettingsDialog::showUpdateResult(const SettingsUpdateResult& result) {
  if (!result.refusal.empty()) return queueBox(result.refusal, [this] { updateDone(false); });
  for (const std::string& failure : result.logonFailures) queueBox(failure);
  // After a failed test the values stay in the boxes (they are saved already) for another try.
  const bool serversOk = result.logonFailures.empty();
  queueBox("Settings updated", [this, serversOk] { updateDone(serversOk); });
}

void SettingsDialog::updateDone(bool serversOk) {
  updateButton_->setEnabled(true);
  if (serversOk) accept();
  Q_EMIT updateEnded(serversOk);
}

void SettingsDialog::queueBox(const std::string& text, std::function<void()> afterwards) {
  boxes_.push_back({text, std::move(afterwards)});
  if (!boxShown_) showNextBox();
}

void SettingsDialog::showNextBox() {
  QueuedBox next = std::move(boxes_.front());
  boxes_.pop_front();
  boxShown_ = true;
  const QPointer<SettingsDialog> self(this);
  platform::messageBoxThen(kProgramTitle, next.text, [self, afterwards = std::move(next.afterwards)] {
    if (!self) return;
    self->boxShown_ = false;
    if (afterwards) afterwards();
    if (self && !self->boxes_.empty()) self->showNextBox();
  });
}

bool SettingsDialog::signIn() {
  if (const auto refusal = settingsStore(state_, form())) {
    platform::messageBox(kProgramTitle, *refusal);
    return false;
  }
  std::string why;
  const auto address = state_.browserSignIn.begin(state_.settings, state_.listeningPort(), &why);
  showSignInState();
  if (!address) {
    platform::messageBox(kProgramTitle, "No sign-in: " + why + ".");
    return false;
  }
  openUrl(QUrl(QString::fromStdString(*address), QUrl::StrictMode));
  return true;
}

}  // namespace grelvane
