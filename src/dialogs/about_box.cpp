/*
 * Builds the modal box that shows the program's version and the address of its web page, as HTML
 * put together once from the application state when the box is constructed.
 */
#include "dialogs/about_box.h"

#include <QPushButton>
#include <QTextBrowser>

#include "app/app_state.h"
#include "version.h"

namespace grelvane {
namespace {

// Opens a paragraph only; each use in content must add its own closing tag.
const std::string kParagraph = "<p style='font-family: Verdana, Arial, Helvetica, sans-serif;font-size: 9pt;'>";

std::string versionText() {
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision);
}

}  // namespace

AboutBox::AboutBox(AppState& state, QWidget* parent) : QDialog(parent) {
  setObjectName("frmAbout");
  setWindowTitle("About Grelvane");
  setWindowModality(Qt::WindowModal);
  setFixedSize(406, 284);

  // The view and the button have the dialog as parent, so Qt deletes them with it.
  auto* view = new QTextBrowser(this);
  view->setObjectName("WebBrowser1");
  view->setGeometry(8, 8, 385, 233);
  // A click on the address opens it in the system's browser instead of loading it into this view.
  view->setOpenExternalLinks(true);
  view->setHtml(QString::fromStdString(content(state)));

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("cmdOK");
  ok->setGeometry(336, 248, 60, 23);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// The port and address are copied into the text, so a box already open does not follow later
// changes.
std::string AboutBox::content(const AppState& state) {
  const std::string port = std::to_string(state.settings.listenPort);
  const std::string address = state.webAddress();
  return kParagraph + "<b>Grelvane</b> v" + versionText() + "</p>" +  //
         kParagraph + "Grelvane is currently listening to port " + port +
         ". To access on this PC use this URL: <a href='" + address + "' target='_blank'>" + address + "</a></p>" +
         kParagraph +
         "Warning: Grelvane is protected by copyright. Copying or passing on this program, in whole or in part, "
         "is allowed only within the terms of its licence.</p>";
}

}  // namespace grelvane
