#pragma once

#include <string>

#include "web/web_request.h"
#include "web/web_session.h"

namespace grelvane {

// Where the login page comes from.
struct LoginPageSource {
  std::string dataDir;      // holds login.htm
  std::string messageFile;  // "message.txt" in the program folder: the maker's message fetched last
};

// The login page: version, the notice (when there is one) in place of <!--SSINFO-->, and the maker's message of
// the file (none when it is missing) as a table row right after the first "<form" tag's ">". A message holding
// "<html>" is not shown. A template without "<form" gives an empty page.
std::string loginPageBuild(const LoginPageSource& source, WebSession& session, const std::string& notice);

// What the set-up form of a first run sends: the POP3 server, the account and its password, the user's own address
// (where restored spam goes), optionally the SMTP server, and whether a password may go where no TLS is offered.
struct SetupFields {
  std::string POP_SERVER, POP_ACCOUNT, POP_PASSWORD, EMAIL_ADDRESS, SMTP_SERVER;
  bool ALLOW_PLAIN_TEXT = false;
};
SetupFields setupFieldsFrom(const WebRequest& request);

// How a set-up ended: stored, and the browser is logged in with `text` as the first page's banner; or refused, and
// `text` says why.
struct SetupOutcome {
  bool loggedIn = false;
  std::string text;
};

// The set-up page of setup.htm: the version, the notice (when there is one) in place of <!--SSINFO-->, and the
// fields' values as typed (never the password) in place of their markers. The notice is text, escaped here.
std::string setupPageBuild(const std::string& dataDir, const SetupFields& typed, const std::string& notice);

// What the login page says to a browser on another machine while no account is set.
inline constexpr const char* kSetUpHereNotice =
    "Grelvane is not set up yet. Open this page in a browser on the machine where Grelvane runs to set up the "
    "mailbox; the set-up is offered only there.";

// What the login page says to this machine's browser when the set-up page is not installed.
inline constexpr const char* kSetupPageMissingNotice =
    "Grelvane is not set up yet, and its set-up page (data/setup.htm) is missing: install Grelvane again, or set "
    "POP_SERVER, POP_ACCOUNT and POP_PASSWORD in Grelvane.ini.";

// The address of the message on the maker's server by the scheme ("https", "http"); empty for an empty setting.
std::string messageAddress(const std::string& messageServer, const std::string& scheme);

}  // namespace grelvane
