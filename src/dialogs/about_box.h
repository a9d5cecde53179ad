#pragma once

#include <QDialog>
#include <string>

namespace grelvane {

class AppState;

// frmAbout: name, version, the web interface's address as a link, and a short notice.
class AboutBox : public QDialog {
  Q_OBJECT
 public:
  AboutBox(AppState& state, QWidget* parent = nullptr);

  // The box's HTML, built from the port and address in use at this moment.
  static std::string content(const AppState& state);
};

}  // namespace grelvane
