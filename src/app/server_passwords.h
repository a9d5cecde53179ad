#pragma once

#include <string>
#include <vector>

#include "base/settings.h"
#include "base/settings_form.h"

namespace grelvane {

// A stored password is sent only to the server it was entered for. When the form moves a server (another host or
// port, host letter case aside) without a new password (its box left out or still showing the mask), the stored
// password is dropped from `after` and its server is not to be tested. `before` is the settings ahead of the form.
struct DroppedPasswords {
  bool pop = false, smtp = false;
  std::string mailProtocol = "POP3";  // of the mailbox's new server: "POP3" or "IMAP"
  // "The POP3 password must be entered again for the new server." (IMAP over IMAP) and its SMTP counterpart, for
  // each dropped one.
  std::vector<std::string> alerts() const;
};
DroppedPasswords dropPasswordsOfMovedServers(const Settings& before, Settings& after, const SettingsForm& form);

}  // namespace grelvane
