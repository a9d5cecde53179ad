/*
 * Fills the set-up and log-in templates from the data folder by replacing their comment markers
 * with values. Typed fields and the set-up notice are escaped before they go in. The log-in page
 * also gets the message file's text as table rows inside its form, and passes through
 * pageTitleUpdate last, with the session's id.
 */
#include "web/login_page.h"

#include "base/ascii_text.h"
#include "version.h"
#include "web/markup.h"
#include "web/page_frame.h"
#include "web/text_helpers.h"

namespace grelvane {
namespace {

std::string noticeRow(const std::string& notice) {
  return "<tr><td colspan='2'><p><b><i>\r\n" + notice + "\r\n</i></b></p></td></tr>\r\n";
}

// Whoever answers for the maker's server must not put markup, let alone a script, into the page that takes the
// password: the message is text, its lines kept.
std::string messageText(const std::string& message) {
  std::string lines;
  for (std::size_t at = 0; at < message.size(); ++at) {
    // markup::text makes a "<br>" of CR LF only, so a bare LF gets a CR first: "a\nb" becomes
    // "a\r\nb", while "a\r\nb" stays as it is. This must run before the escaping.
    if (message[at] == '\n' && (at == 0 || message[at - 1] != '\r')) lines += '\r';
    lines += message[at];
  }
  return markup::text(lines);
}

std::string messageRows(const std::string& message) {
  return "<tr><td colspan='2'>\r\n<p>" + message + "</p>\r\n</td></tr>\r\n<tr><td colspan='2'>&nbsp;</td></tr>\r\n";
}

// The rows go right after the ">" that ends the first "<form" tag; false when the page has none.
bool messageInsert(std::string& page, const std::string& message) {
  const std::size_t form = ascii::findIgnoringCase(page, "<form");
  // A missing "<form" carries npos on into tagEnd, so one test below covers both that case and a
  // tag that is never closed. The page is unchanged whenever false is returned.
  const std::size_t tagEnd = form == std::string::npos ? form : page.find('>', form);
  if (tagEnd == std::string::npos) return false;
  page.insert(tagEnd + 1, "\r\n" + messageRows(message));
  return true;
}

}  // namespace

SetupFields setupFieldsFrom(const WebRequest& request) {
  // The values are matched to the members of SetupFields by position, so their order must follow
  // the declaration: two swapped strings would still compile. Only "TRUE", in any letter case,
  // permits plain text; any other value gives false.
  return SetupFields{request.field("POP_SERVER"), request.field("POP_ACCOUNT"), request.field("POP_PASSWORD"),
                     request.field("EMAIL_ADDRESS"), request.field("SMTP_SERVER"),
                     ascii::equalsIgnoringCase(request.field("ALLOW_PLAIN_TEXT"), "TRUE")};
}

std::string setupPageBuild(const std::string& dataDir, const SetupFields& typed, const std::string& notice) {
  std::string page = fileReadAll(dataDir + "/setup.htm");
  markerReplace(page, "<!--SSVERSION-->", kVersionText);
  // Without a notice the marker stays in the page, where a browser treats it as an HTML comment
  // and shows nothing.
  if (!notice.empty()) markerReplace(page, "<!--SSINFO-->", noticeRow(markup::text(notice)));
  markerReplace(page, "<!--POP_SERVER-->", markup::attribute(typed.POP_SERVER));
  markerReplace(page, "<!--POP_ACCOUNT-->", markup::attribute(typed.POP_ACCOUNT));
  markerReplace(page, "<!--EMAIL_ADDRESS-->", markup::attribute(typed.EMAIL_ADDRESS));
  markerReplace(page, "<!--SMTP_SERVER-->", markup::attribute(typed.SMTP_SERVER));
  markerReplace(page, "<!--ALLOW_PLAIN_TEXT-->", typed.ALLOW_PLAIN_TEXT ? "CHECKED" : "");
  return page;
}

std::string messageAddress(const std::string& messageServer, const std::string& scheme) {
  return messageServer.empty() ? "" : scheme + "://" + messageServer + "/grelvane/message.txt";
}

std::string loginPageBuild(const LoginPageSource& source, WebSession& session, const std::string& notice) {
  std::string page = fileReadAll(source.dataDir + "/login.htm");
  markerReplace(page, "<!--SSVERSION-->", kVersionText);
  if (!notice.empty()) markerReplace(page, "<!--SSINFO-->", noticeRow(notice));
  const std::string message = fileReadAll(source.messageFile);
  // The order of the tests matters: a message holding "<html>" in any letter case never reaches
  // messageInsert, and the page goes on without it. An empty message is still inserted, as blank
  // rows.
  if (ascii::findIgnoringCase(message, "<html>") == std::string::npos && !messageInsert(page, messageText(message)))
    return "";
  // The flag is set only around pageTitleUpdate, and before FrameContext copies its value, so the
  // frame is built with true. The early return above comes before this and leaves the session
  // untouched.
  session.loginPageBusy = true;
  page = pageTitleUpdate(std::move(page), FrameContext{"", session.sessionId, 0, session.loginPageBusy});
  session.loginPageBusy = false;
  return page;
}

}  // namespace grelvane
