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

// The refresh token stored for the binding; none when the file is missing, cannot be decrypted for this user, is
// damaged, or holds another binding.
std::optional<std::string> readStoredRefreshToken(const std::string& programFolder, const std::string& binding);

// Replaces the stored token atomically; false, with the reason in `problem` (never holding the token), when the
// new file is not in place: the old file then stays as it was.
bool writeStoredRefreshToken(const std::string& programFolder, const std::string& binding,
                             const std::string& refreshToken, std::string& problem);

}  // namespace grelvane
