#include "oauth/stored_sign_in.h"

#include "base/ascii_text.h"
#include "oauth/oauth2_provider.h"
#include "platform/atomic_file.h"
#include "platform/data_protection.h"
#include "platform/private_files.h"

namespace grelvane {
namespace {

// The first line of the protected text, so that a value protected for another purpose is never taken for a token.
constexpr const char* kFormat = "grelvane-oauth2-sign-in 1\n";

}  // namespace

std::string storedSignInPath(const std::string& programFolder) { return programFolder + "/oauth2-sign-in.dat"; }

// The token endpoint stands for the provider too: a custom one whose endpoint changed is another provider, which
// must never be handed the refresh token of the first.
std::string signInBinding(const Settings& settings) {
  const std::string clientId(ascii::trimBlanks(settings.OAUTH2_CLIENT_ID));
  const std::string account(ascii::trimBlanks(settings.POP_ACCOUNT));
  const auto endpoints = oauth2EndpointsFor(settings);
  const std::string tokenUrl = endpoints ? endpoints->tokenUrl : "";
  return oauth2ProviderValue(settings.OAUTH2_PROVIDER) + "\n" + clientId + "\n" + account + "\n" + tokenUrl + "\n";
}

std::optional<std::string> readStoredRefreshToken(const std::string& programFolder, const std::string& binding) {
  const auto file = platform::readWholeFile(storedSignInPath(programFolder));
  if (!file) return {};
  const auto plain = platform::DataProtection().unprotect(std::string(ascii::trimWhitespace(*file)));
  const std::string header = kFormat + binding;
  if (!plain || plain->rfind(header, 0) != 0 || plain->size() == header.size()) return {};
  return plain->substr(header.size());
}

bool writeStoredRefreshToken(const std::string& programFolder, const std::string& binding,
                             const std::string& refreshToken, std::string& problem) {
  platform::DataProtection protection;
  const auto sealed = protection.protect(kFormat + binding + refreshToken);
  if (!sealed) {
    problem = protection.keyProblem().empty() ? "no protection key can be had"
                                              : "the key " + protection.keyFile() + " is refused: " +
                                                    protection.keyProblem();
    return false;
  }
  const std::string path = storedSignInPath(programFolder);
  if (!platform::replaceFile(path, *sealed + "\n")) {
    problem = "the file " + path + " cannot be written";
    return false;
  }
  platform::makePrivate(path);
  return true;
}

}  // namespace grelvane
