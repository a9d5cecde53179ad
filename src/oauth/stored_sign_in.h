#pragma once

#include <optional>
#include <string>

#include "base/settings.h"

namespace grelvane {

// The refresh token of a sign-in, kept in the program folder in protected form only, bound to the provider and its
// token endpoint, the client id and the POP3 account it was granted for: a token stored for another binding counts
// as none.
std::string storedSignInPath(const std::string& programFolder);

// The binding of the settings (provider, token endpoint, client id, POP3 account).
std::string signInBinding(const Settings& settings);

// The mail servers a sign-in's access tokens may go to, as the POP3 and SMTP server settings named them when it was
// bound (empty where none was set).
struct SignInServers {
  std::string pop3, smtp;
};
SignInServers signInServersOf(const Settings& settings);

struct StoredSignIn {
  std::string refreshToken;
  // None for a sign-in stored before sign-ins were bound to their servers.
  std::optional<SignInServers> servers;
};

// The sign-in stored for the binding; none when the file is missing, cannot be decrypted for this user, is damaged,
// or holds another binding.
std::optional<StoredSignIn> readStoredSignIn(const std::string& programFolder, const std::string& binding);

// Replaces the stored sign-in atomically; false, with the reason in `problem` (never holding the token), when the
// new file is not in place: the old file then stays as it was.
bool writeStoredSignIn(const std::string& programFolder, const std::string& binding, const StoredSignIn& signIn,
                       std::string& problem);

}  // namespace grelvane
