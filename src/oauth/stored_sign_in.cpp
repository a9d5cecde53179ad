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
// The servers follow the refresh token as lines of their own; a text that ends with the token was stored before
// sign-ins were bound to servers.
constexpr std::string_view kPop3Field = "pop3-server=", kSmtpField = "smtp-server=";

std::optional<std::string> fieldValue(std::string_view line, std::string_view field) {
  if (line.substr(0, field.size()) != field) return std::nullopt;
  return std::string(line.substr(field.size()));
}

std::optional<SignInServers> serversField(std::string_view lines) {
  const auto end = lines.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  auto pop3 = fieldValue(lines.substr(0, end), kPop3Field);
  auto smtp = fieldValue(lines.substr(end + 1), kSmtpField);
  if (!pop3 || !smtp || smtp->find('\n') != std::string::npos) return std::nullopt;
  return SignInServers{std::move(*pop3), std::move(*smtp)};
}

// The refresh token and the servers after it; none when the servers field is damaged.
std::optional<StoredSignIn> signInOf(std::string_view stored) {
  const auto end = stored.find('\n');
  StoredSignIn signIn{std::string(stored.substr(0, end)), {}};
  if (signIn.refreshToken.empty()) return std::nullopt;
  if (end == std::string_view::npos) return signIn;
  signIn.servers = serversField(stored.substr(end + 1));
  if (!signIn.servers) return std::nullopt;
  return signIn;
}

std::string storedText(const StoredSignIn& signIn) {
  std::string text = signIn.refreshToken;
  if (signIn.servers)
    text += "\n" + std::string(kPop3Field) + signIn.servers->pop3 + "\n" + std::string(kSmtpField) +
            signIn.servers->smtp;
  return text;
}

bool holdsLineBreak(const StoredSignIn& signIn) {
  const auto broken = [](const std::string& text) { return text.find('\n') != std::string::npos; };
  return broken(signIn.refreshToken) || (signIn.servers && (broken(signIn.servers->pop3) ||
                                                             broken(signIn.servers->smtp)));
}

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

SignInServers signInServersOf(const Settings& settings) {
  return {mailServerInUse(settings), settings.SMTP_SERVER};
}

std::optional<StoredSignIn> readStoredSignIn(const std::string& programFolder, const std::string& binding) {
  const auto file = platform::readWholeFile(storedSignInPath(programFolder));
  if (!file) return {};
  const auto plain = platform::DataProtection().unprotect(std::string(ascii::trimWhitespace(*file)));
  const std::string header = kFormat + binding;
  if (!plain || plain->rfind(header, 0) != 0) return {};
  return signInOf(std::string_view(*plain).substr(header.size()));
}

bool writeStoredSignIn(const std::string& programFolder, const std::string& binding, const StoredSignIn& signIn,
                       std::string& problem) {
  if (holdsLineBreak(signIn)) {
    problem = "the refresh token or a server setting holds a line break";
    return false;
  }
  platform::DataProtection protection;
  const auto sealed = protection.protect(kFormat + binding + storedText(signIn));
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
