#include "app/server_passwords.h"

#include "base/server_address.h"

namespace grelvane {
namespace {

// A box that holds a "*" shows the mask of the stored password, not a new one.
bool newPasswordTyped(const std::optional<std::string>& typed) {
  return typed && typed->find('*') == std::string::npos;
}

bool dropIfMoved(bool moved, const std::optional<std::string>& typedPassword, std::string& password) {
  if (password.empty() || newPasswordTyped(typedPassword) || !moved) return false;
  password.clear();
  return true;
}

// The mailbox's password goes to the server of the protocol in use: a switch of protocol is a move too.
bool mailServerMoved(const Settings& before, const Settings& after) {
  const bool imap = imapInUse(after);
  return imap != imapInUse(before) || !sameServer(mailServerInUse(before), mailServerInUse(after), imap ? 143 : 110);
}

}  // namespace

std::vector<std::string> DroppedPasswords::alerts() const {
  std::vector<std::string> texts;
  if (pop) texts.push_back("The " + mailProtocol + " password must be entered again for the new server.");
  if (smtp) texts.emplace_back("The SMTP password must be entered again for the new server.");
  return texts;
}

DroppedPasswords dropPasswordsOfMovedServers(const Settings& before, Settings& after, const SettingsForm& form) {
  DroppedPasswords dropped;
  dropped.mailProtocol = mailProtocolName(after);
  dropped.pop = dropIfMoved(mailServerMoved(before, after), form.POP_PASSWORD, after.POP_PASSWORD);
  dropped.smtp =
      dropIfMoved(!sameServer(before.SMTP_SERVER, after.SMTP_SERVER, 25), form.SMTP_PASSWORD, after.SMTP_PASSWORD);
  return dropped;
}

}  // namespace grelvane
