#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <string>

#include "app/desktop_face.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace grelvane {

class AppState;
class Switch;

// The desktop face of the program: a small window with the four switches, Filter Mail, Launch, the menu bar, the
// log window and a status line of the filter runs, usually hidden behind its notification-area icon. It opens at
// its smallest size; made larger, the log window grows with it.
class MainWindow : public QMainWindow, public DesktopFace {
  Q_OBJECT
 public:
  static constexpr int kShownLogLines = 2000;
  explicit MainWindow(AppState& state);
  ~MainWindow() override;

  // DesktopFace
  void setMinimized() override;
  void showWindow() override;
  void addTrayIcon() override;
  void removeTrayIcon() override;
  void setTitle(const std::string& title) override;
  void setTrayTip(const std::string& tip) override;
  void setRunStatus(const std::string& status) override;
  void setWatchStatus(const std::string& status) override;

  // Asked each time the window is minimised (a panel may start late); tests replace it.
  std::function<bool()> trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  // Opens the web interface; tests replace it to see the address without starting a browser.
  std::function<void(const QUrl&)> openUrl;

  QSystemTrayIcon* trayIcon() const { return trayIcon_; }
  QUrl webAddress() const;

  // Each opens its dialog and returns at once; the dialog ends itself.
  void openImportDialog();
  void openSettingsDialog();
  void openAboutBox();
  QDialog* openDialog() const { return openDialog_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildClientArea();
  void buildMenuBar();
  void buildStatusLine();
  void fitLogWindow();
  QCheckBox* addSwitchBox(Switch& boundSwitch, const char* name, QRect geometry, const QString& caption,
                          const QString& toolTip);
  QPushButton* addButton(const char* name, QRect geometry, const QString& caption, const QString& toolTip);
  void connectLogWindow();
  void appendLogLine(const QString& line);
  void replaceLogText(const QString& text);
  void refreshLogView();

  void showDialog(const std::function<QDialog*()>& make);
  void filterMailClicked();
  void launchClicked();
  void trayActivated(QSystemTrayIcon::ActivationReason reason);
  void hideWhenMinimized();
  void restoreFromTray();

  AppState& state_;
  QWidget* clientArea_ = nullptr;
  QPlainTextEdit* logWindow_ = nullptr;
  QLabel* runStatus_ = nullptr;
  QLabel* watchStatus_ = nullptr;
  QTimer logRefresh_;  // while it runs, the log view does not repaint
  QSystemTrayIcon* trayIcon_ = nullptr;
  QPointer<QDialog> openDialog_;
};

}  // namespace grelvane
