#pragma once

#include <string>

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

// The address of the message on the maker's server by the scheme ("https", "http"); empty for an empty setting.
std::string messageAddress(const std::string& messageServer, const std::string& scheme);

}  // namespace grelvane
