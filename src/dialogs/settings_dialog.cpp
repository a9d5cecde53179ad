#include "dialogs/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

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

// The settings the dialog shows, group by group in the order of their rows; a captioned box after the field it
// stands beside.
std::vector<const SettingRow*> dialogRows() {
  std::vector<const SettingRow*> rows;
  for (const SettingRow& row : settingRows())
    if (row.dialog.order > 0) rows.push_back(&row);
  std::stable_sort(rows.begin(), rows.end(), [](const SettingRow* a, const SettingRow* b) {
    return std::tuple(a->dialog.group, a->dialog.order, a->dialog.caption != nullptr) <
           std::tuple(b->dialog.group, b->dialog.order, b->dialog.caption != nullptr);
  });
  return rows;
}

// The groups in two columns: how the program reaches the mailbox left (the servers, then OAuth2), what it does
// right (the filtering, then the web interface).
struct GroupBox {
  DialogGroup group;
  const char* name;
  const char* title;
  int column;
};
constexpr GroupBox kGroups[] = {
    {DialogGroup::mailbox, "grpMailbox", "Your mailbox", 0},
    {DialogGroup::oauth2, "grpOAuth2", "OAuth2 sign-in", 0},
    {DialogGroup::filtering, "grpFiltering", "Filtering", 1},
    {DialogGroup::web, "grpWeb", "Web interface", 1},
};

// Numbers need a few digits of room, not the width of a server name.
bool isNumber(SettingKind kind) {
  return kind == SettingKind::port || kind == SettingKind::clamped || kind == SettingKind::count;
}

const char* namePrefix(SettingKind kind) {
  if (kind == SettingKind::flag) return "ck";
  return isChoice(kind) ? "cbo" : "txt";
}

}  // namespace

SettingsDialog::SettingsDialog(AppState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName("dlgConfig");
  setWindowTitle("Config");
  setWindowModality(Qt::WindowModal);

  new QVBoxLayout(this);
  buildGroups();
  buildSettingRows();
  buildSignInRow();
  buildButtons();
  fill();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void SettingsDialog::buildGroups() {
  auto* columns = new QHBoxLayout;
  QVBoxLayout* column[2] = {new QVBoxLayout, new QVBoxLayout};
  for (const GroupBox& group : kGroups) {
    auto* box = new QGroupBox(group.title, this);
    box->setObjectName(group.name);
    grids_[static_cast<std::size_t>(group.group)] = new QGridLayout(box);
    column[group.column]->addWidget(box);
  }
  for (QVBoxLayout* each : column) {
    each->addStretch();
    columns->addLayout(each);
  }
  static_cast<QVBoxLayout*>(layout())->addLayout(columns);
}

void SettingsDialog::buildSettingRows() {
  for (const SettingRow* row : dialogRows()) {
    QWidget* widget = fieldWidget(*row);
    widget->setObjectName(QString(namePrefix(row->kind)) + row->key);
    fields_.push_back({row, widget});
    QGridLayout* rows = grid(row->dialog.group);
    if (row->dialog.caption)
      rows->addWidget(widget, rows->rowCount() - 1, kSwitchColumn);
    else
      addRow(rows, row->dialog.label, widget, row->dialog.toolTip, row->dialog.beside);
  }
}

QWidget* SettingsDialog::fieldWidget(const SettingRow& row) {
  if (row.kind == SettingKind::flag) return new QCheckBox(row.dialog.caption, this);
  if (isChoice(row.kind)) {
    auto* choice = new QComboBox(this);
    for (const SettingChoice& option : settingChoices(row.kind)) choice->addItem(option.caption, QString(option.value));
    return choice;
  }
  auto* box = new QLineEdit(this);
  // Secrets are never shown, not even their masks' characters while typing.
  if (row.kind == SettingKind::secret) box->setEchoMode(QLineEdit::Password);
  if (isNumber(row.kind)) box->setFixedWidth(box->fontMetrics().horizontalAdvance("0000000") + 12);
  return box;
}

int SettingsDialog::addRow(QGridLayout* grid, const char* label, QWidget* field, const char* toolTip,
                           const char* besideText) {
  const int row = grid->rowCount();
  field->setToolTip(toolTip);
  auto* caption = new QLabel(label, this);
  caption->setBuddy(field);
  grid->addWidget(caption, row, kLabelColumn);
  // A check box carries its note as its caption, across the columns right of the label: a click on the note ticks
  // it, and a long note does not widen the column of the notes beside the text boxes.
  if (auto* box = qobject_cast<QCheckBox*>(field); box && besideText) {
    box->setText(besideText);
    grid->addWidget(field, row, kFieldColumn, 1, kBesideColumn - kFieldColumn + 1);
    return row;
  }
  grid->addWidget(field, row, kFieldColumn);
  if (besideText) grid->addWidget(new QLabel(besideText, this), row, kBesideColumn);
  return row;
}

void SettingsDialog::buildSignInRow() {
  auto* signInButton = new QPushButton("Sign in", this);
  signInButton->setObjectName("cmdOAUTH2_SIGN_IN");
  connect(signInButton, &QPushButton::clicked, this, [this] { signIn(); });
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  oauth2State_ = new QLabel(this);
  oauth2State_->setObjectName("lblOAUTH2_STATE");
  QGridLayout* oauth2 = grid(DialogGroup::oauth2);
  const int row = addRow(oauth2, "Sign-in:", signInButton,
                         "Saves the settings and opens your browser on the provider's sign-in page");
  oauth2->addWidget(oauth2State_, row, kBesideColumn);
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
  // Closes the dialog without storing anything; values saved by an earlier update or sign-in stay
  // saved.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(save);
  row->addWidget(cancel);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void SettingsDialog::fill() {
  for (const Field& field : fields_) fillField(field);
  showSignInState();
}

void SettingsDialog::fillField(const Field& field) {
  const Settings& s = state_.settings;
  const SettingRow& row = *field.row;
  if (auto* box = qobject_cast<QCheckBox*>(field.widget)) {
    box->setChecked(s.*row.value.flag);
  } else if (auto* choice = qobject_cast<QComboBox*>(field.widget)) {
    const QString value = QString::fromStdString(choiceValue(row.kind, s.*row.value.text));
    choice->setCurrentIndex(std::max(0, choice->findData(value)));
  } else if (row.value.number) {
    setBox(static_cast<QLineEdit*>(field.widget), s.*row.value.number);
  } else {
    const std::string& text = s.*row.value.text;
    setBox(static_cast<QLineEdit*>(field.widget), row.kind == SettingKind::secret ? passwordMask(text) : text);
  }
}

void SettingsDialog::showSignInState() {
  const bool in = state_.oauth2Tokens.signedIn(state_.settings);
  // Being signed in wins: a sign-in still pending shows only while there is no valid one.
  const bool waiting = !in && state_.browserSignIn.pending();
  oauth2State_->setText(in ? "Signed in" : waiting ? "Waiting for the browser" : "Not signed in");
}

// Reads every widget back into a fresh form, the counterpart of fillField, but through the row's
// form pointers rather than its value pointers. The settings themselves are not touched here.
SettingsForm SettingsDialog::form() const {
  SettingsForm form;
  for (const auto& [row, widget] : fields_) {
    if (auto* box = qobject_cast<const QCheckBox*>(widget)) {
      // A flag may have either target, both or neither, so each pointer is tested before it is
      // used.
      if (row->form.ticked) form.*row->form.ticked = box->isChecked();
      if (row->form.tickedOrLeftOut) form.*row->form.tickedOrLeftOut = box->isChecked();
    } else if (auto* choice = qobject_cast<const QComboBox*>(widget)) {
      form.*row->form.typed = choice->currentData().toString().toStdString();
    } else {
      form.*row->form.typed = textOf(static_cast<const QLineEdit*>(widget));
    }
  }
  return form;
}

void SettingsDialog::update() {
  // One update at a time: the button comes back with the last message box of this one.
  updateButton_->setEnabled(false);
  // The result may arrive after the dialog has been destroyed; the guarded pointer is then null
  // and the result is dropped.
  const QPointer<SettingsDialog> self(this);
  settingsUpdate(
      state_, form(), [self](const SettingsUpdateResult& result) { if (self) self->showUpdateResult(result); },
      logonTests,
      [this] { queueBox("Grelvane will now attempt to connect to servers.\nThis may take a few seconds."); });
}

void SettingsDialog::showUpdateResult(const SettingsUpdateResult& result) {
  if (!result.refusal.empty()) return queueBox(result.refusal, [this] { updateDone(false); });
  for (const std::string& alert : result.passwordAlerts) queueBox(alert);
  for (const std::string& alert : result.signInAlerts) queueBox(alert);
  for (const std::string& failure : result.logonFailures) queueBox(failure);
  if (!result.fileWritten) queueBox(kSettingsFileUnwritten);
  if (const std::string unkept = secretsUnkeptText(result); !unkept.empty()) queueBox(unkept);
  // After a failed test the values stay in the boxes (they are saved already) for another try; a dropped password
  // leaves its box empty for the new one, and a sign-in left behind shows as none, for a new one.
  if (!result.passwordAlerts.empty()) fill();
  showSignInState();
  const bool serversOk =
      result.logonFailures.empty() && result.passwordAlerts.empty() && result.signInAlerts.empty();
  queueBox("Settings updated", [this, serversOk] { updateDone(serversOk); });
}

void SettingsDialog::updateDone(bool serversOk) {
  updateButton_->setEnabled(true);
  if (serversOk) accept();
  Q_EMIT updateEnded(serversOk);
}

// Starts the chain when no box is up; otherwise the text waits until showNextBox reaches it.
void SettingsDialog::queueBox(const std::string& text, std::function<void()> afterwards) {
  boxes_.push_back({text, std::move(afterwards)});
  if (!boxShown_) showNextBox();
}

void SettingsDialog::showNextBox() {
  // Taken off the queue before it is shown, so boxes_ holds only waiting ones. The queue must not
  // be empty here, which both callers see to.
  QueuedBox next = std::move(boxes_.front());
  boxes_.pop_front();
  boxShown_ = true;
  const QPointer<SettingsDialog> self(this);
  platform::messageBoxThen(kProgramTitle, next.text, [self, afterwards = std::move(next.afterwards)] {
    if (!self) return;
    self->boxShown_ = false;
    if (afterwards) afterwards();
    // Checked a second time because afterwards may close the dialog, and whoever hears of that may
    // destroy it.
    if (self && !self->boxes_.empty()) self->showNextBox();
  });
}

bool SettingsDialog::signIn() {
  SignInSave saved;
  if (const auto refusal = signInSettingsStore(state_, form(), saved)) {
    platform::messageBox(kProgramTitle, *refusal);
    return false;
  }
  // In turn, as an update's boxes; a dropped password leaves its box empty for the new one.
  for (const std::string& text : saved.texts()) queueBox(text);
  if (!saved.moved.passwords.alerts().empty()) fill();
  std::string why;
  const auto address = state_.browserSignIn.begin(state_.settings, state_.listeningPort(), &why);
  showSignInState();
  if (!address) {
    queueBox("No sign-in: " + why + ".");
    return false;
  }
  openUrl(QUrl(QString::fromStdString(*address), QUrl::StrictMode));
  return true;
}

}  // namespace grelvane
