#include "app/gui/widget_notice.h"

#include <QApplication>
#include <QMessageBox>

namespace grelvane {

void WidgetNotice::beep() { QApplication::beep(); }

// The box is window-modal but never waited for: the event loop goes on while it is open.
void WidgetNotice::messageBox(const std::string& title, const std::string& text) {
  messageBoxThen(title, text, [] {});
}

void WidgetNotice::messageBoxThen(const std::string& title, const std::string& text, std::function<void()> dismissed) {
  // Over the window in use (a dialog, the main window), or alone while the main window sits in the tray.
  auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text),
                              QMessageBox::Ok, QApplication::activeWindow());
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QDialog::finished, box, [dismissed = std::move(dismissed)] { dismissed(); });
  box->open();
}

}  // namespace grelvane
