#include "app/gui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/app_state.h"
#include "dialogs/about_box.h"
#include "dialogs/import_dialog.h"
#include "dialogs/settings_dialog.h"

namespace grelvane {
namespace {

constexpr int kClientWidth = 584;
constexpr int kClientHeight = 245;
constexpr QRect kLogWindow{8, 32, 569, 201};  // in the client area at its smallest

// The core keeps the log text with CR LF line ends; the text widget breaks lines at LF.
QString displayText(const QString& text) {
  QString shown = text;
  shown.remove(QLatin1Char('\r'));
  return shown;
}

}  // namespace

MainWindow::MainWindow(AppState& state) : state_(state) {
  setObjectName("Form1");
  setWindowIcon(QIcon(QString::fromStdString(state_.folder.dataFile("grelvane.ico"))));
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  buildMenuBar();
  buildClientArea();
  buildStatusLine();
  resize(minimumSizeHint());
  connectLogWindow();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenuBar() {
  QMenuBar* bar = menuBar();
  // Commands on the bar itself, no sub-menus.
  auto add = [bar](const char* name, const QString& caption, auto handler) {
    QAction* action = bar->addAction(caption);
    action->setObjectName(name);
    QObject::connect(action, &QAction::triggered, bar, handler);
  };
  add("mnuImport", "Import", [this] { openImportDialog(); });
  add("mnuConfig", "Config", [this] { openSettingsDialog(); });
  add("mnuAbout", "About", [this] { openAboutBox(); });
  add("mnuExit", "Exit", [this] {
    if (state_.closeProgram) state_.closeProgram();
  });
}

void MainWindow::buildClientArea() {
  clientArea_ = new QWidget(this);
  clientArea_->setMinimumSize(kClientWidth, kClientHeight);
  clientArea_->installEventFilter(this);
  // The fixed pixel layout was drawn for 8-point text; larger desktop fonts would cut the captions.
  QFont small = clientArea_->font();
  small.setPointSize(8);
  clientArea_->setFont(small);
  setCentralWidget(clientArea_);

  auto* logLabel = new QLabel("Log:", clientArea_);
  logLabel->setGeometry(8, 16, 65, 17);

  addSwitchBox(state_.ckStartMinimized, "ckStartMinimized", {112, 8, 73, 17}, "Start Min",
               "Minimize window when starting");
  // The autostart entry starts the program at the desktop log-in of this user.
  addSwitchBox(state_.ckAutostart, "ckAutostart", {192, 8, 73, 17}, "Autostart", "Run Grelvane when you log in");
  addSwitchBox(state_.ckTestMode, "ckTestMode", {272, 8, 81, 17}, "Test Mode",
               "When checked, spam is not removed from InBox");
  addSwitchBox(state_.ckActive, "ckActive", {360, 8, 65, 17}, "Active", "Starts auto spam filtering");

  QPushButton* filterMail =
      addButton("cmdFilterMail", {424, 0, 73, 25}, "Filter Mail", "Filter for spam (manual)");
  connect(filterMail, &QPushButton::clicked, this, &MainWindow::filterMailClicked);
  QPushButton* launch = addButton("cmdOpenBrowser", {504, 0, 73, 25}, "Launch",
                                  "Launch default Internet browser and show Grelvane interface");
  connect(launch, &QPushButton::clicked, this, &MainWindow::launchClicked);

  logWindow_ = new QPlainTextEdit(clientArea_);
  logWindow_->setObjectName("LogWindow");
  fitLogWindow();
  logWindow_->setToolTip("Logs Grelvane events");
  logWindow_->setReadOnly(true);
  // The view shows the newest lines; the event log keeps every line, and the log file too. Without a bound the
  // view's layout of a long run's lines alone took more memory than the rest of the run.
  logWindow_->setMaximumBlockCount(kShownLogLines);
  logWindow_->setLineWrapMode(QPlainTextEdit::NoWrap);
  logWindow_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  logWindow_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// Below the client area, so that every item of it keeps its place and size.
void MainWindow::buildStatusLine() {
  runStatus_ = new QLabel(QString::fromStdString(state_.runStatus()), this);
  runStatus_->setObjectName("lblRunStatus");
  runStatus_->setFont(clientArea_->font());
  statusBar()->setFont(clientArea_->font());
  statusBar()->addWidget(runStatus_, 1);
  // At the right end, so that a long run status never pushes it out of view.
  watchStatus_ = new QLabel(this);
  watchStatus_->setObjectName("lblWatchStatus");
  watchStatus_->setFont(clientArea_->font());
  statusBar()->addPermanentWidget(watchStatus_);
  setWatchStatus(state_.watchStatus());
}

// The log window grows with the client area, keeping its margins to the right and bottom edges.
void MainWindow::fitLogWindow() {
  const QSize grown = clientArea_->size() - QSize(kClientWidth, kClientHeight);
  logWindow_->setGeometry(kLogWindow.adjusted(0, 0, std::max(0, grown.width()), std::max(0, grown.height())));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == clientArea_ && event->type() == QEvent::Resize && logWindow_) fitLogWindow();
  return QMainWindow::eventFilter(watched, event);
}

QCheckBox* MainWindow::addSwitchBox(Switch& boundSwitch, const char* name, QRect geometry, const QString& caption,
                                    const QString& toolTip) {
  auto* box = new QCheckBox(caption, clientArea_);
  box->setObjectName(name);
  box->setGeometry(geometry);
  box->setToolTip(toolTip);
  box->setChecked(boundSwitch.isOn());
  // A click sets the switch, whose handlers log; a change from elsewhere only moves the box.
  connect(box, &QCheckBox::clicked, this, [&boundSwitch](bool checked) { boundSwitch.set(checked); });
  boundSwitch.onChange([box = QPointer<QCheckBox>(box)](bool on) {
    if (!box || box->isChecked() == on) return;
    const QSignalBlocker quiet(box);
    box->setChecked(on);
  });
  return box;
}

QPushButton* MainWindow::addButton(const char* name, QRect geometry, const QString& caption,
                                   const QString& toolTip) {
  auto* button = new QPushButton(caption, clientArea_);
  button->setObjectName(name);
  button->setGeometry(geometry);
  button->setToolTip(toolTip);
  return button;
}

void MainWindow::connectLogWindow() {
  logRefresh_.setSingleShot(true);
  logRefresh_.setInterval(100);
  connect(&logRefresh_, &QTimer::timeout, this, &MainWindow::refreshLogView);
  replaceLogText(QString::fromStdString(state_.log.windowText()));
  connect(&state_.log, &EventLog::lineAppended, this, &MainWindow::appendLogLine);
  connect(&state_.log, &EventLog::windowTextReplaced, this, &MainWindow::replaceLogText);
}

// Appending at the end keeps a months-long log cheap; the caret follows so the newest line is in view. A filter
// run logs thousands of lines in seconds: each line goes into the text at once, but the view repaints at most every
// 100 ms, since a repaint for every line made the run several times slower.
void MainWindow::appendLogLine(const QString& line) {
  QTextCursor end = logWindow_->textCursor();
  end.movePosition(QTextCursor::End);
  end.insertText(displayText(line));
  logWindow_->setTextCursor(end);
  if (logRefresh_.isActive()) return;
  logWindow_->setUpdatesEnabled(false);
  logRefresh_.start();
}

void MainWindow::refreshLogView() {
  logWindow_->setUpdatesEnabled(true);
  logWindow_->ensureCursorVisible();
  logWindow_->repaint();  // now, before the next line holds the view again
}

void MainWindow::replaceLogText(const QString& text) {
  logWindow_->setPlainText(displayText(text));
  logWindow_->moveCursor(QTextCursor::End);
  logWindow_->ensureCursorVisible();
}

void MainWindow::filterMailClicked() {
  state_.filterOnRequest();
}

QUrl MainWindow::webAddress() const {
  return QUrl(QString::fromStdString(state_.webAddress()));
}

void MainWindow::launchClicked() { openUrl(webAddress()); }

// Window-modal, without a nested event loop: the web interface, the timers and the workers' answers go on while
// a dialog is open. One dialog at a time; asking again brings the open one forward.
void MainWindow::showDialog(const std::function<QDialog*()>& make) {
  if (openDialog_) {
    openDialog_->raise();
    openDialog_->activateWindow();
    return;
  }
  openDialog_ = make();
  openDialog_->setAttribute(Qt::WA_DeleteOnClose);
  openDialog_->open();
}

void MainWindow::openImportDialog() {
  showDialog([this] { return new ImportDialog(state_, this); });
}

void MainWindow::openSettingsDialog() {
  showDialog([this] { return new SettingsDialog(state_, this); });
}

void MainWindow::openAboutBox() {
  showDialog([this] { return new AboutBox(state_, this); });
}

// ---- DesktopFace ----

void MainWindow::setMinimized() { setWindowState(windowState() | Qt::WindowMinimized); }

void MainWindow::showWindow() {
  // A window minimised before it was first shown stays behind its icon.
  if (isMinimized() && trayAvailable()) return;
  show();
  repaint();
}

void MainWindow::addTrayIcon() {
  if (!trayIcon_) {
    trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
    trayIcon_->setObjectName("trayIcon");
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &MainWindow::trayActivated);
  }
  trayIcon_->setToolTip(QString::fromStdString(state_.trayToolTip()));
  trayIcon_->show();
}

void MainWindow::removeTrayIcon() {
  if (!trayIcon_) return;
  trayIcon_->hide();
  delete trayIcon_;
  trayIcon_ = nullptr;
}

void MainWindow::setTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void MainWindow::setTrayTip(const std::string& tip) {
  if (trayIcon_) trayIcon_->setToolTip(QString::fromStdString(tip));
}

void MainWindow::setRunStatus(const std::string& status) { runStatus_->setText(QString::fromStdString(status)); }

void MainWindow::setWatchStatus(const std::string& status) {
  watchStatus_->setText(QString::fromStdString(status));
  watchStatus_->setVisible(!status.empty());  // no empty frame in the status bar while nothing is watched
}

// ---- visibility rules ----

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) hideWhenMinimized();
}

// Without a tray the window would be lost once hidden, so it then stays minimised in the task bar.
void MainWindow::hideWhenMinimized() {
  if (!isMinimized() || !trayAvailable()) return;
  // Hiding inside the state change confuses some window managers; do it once the change is through.
  QTimer::singleShot(0, this, [this] {
    if (isMinimized()) hide();
  });
}

void MainWindow::trayActivated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) restoreFromTray();
}

void MainWindow::restoreFromTray() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close button ends the program through its closing path; it never just hides the window.
  event->ignore();
  if (state_.closeProgram) state_.closeProgram();
}

}  // namespace grelvane
