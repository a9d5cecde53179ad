#include "mail/server_logon.h"

#include "platform/user_notice.h"

namespace grelvane {

std::vector<std::string> serverLogonFailures(const Settings& settings, int16_t timeoutSeconds,
                                             const MailServices& services, const LogonTests& tests) {
  const auto client = mailClientFor(settings, timeoutSeconds, services);
  std::vector<std::string> failures;
  auto check = [&failures](bool loggedOn, const char* failure) {
    if (loggedOn) return;
    platform::beep();
    failures.emplace_back(failure);
  };
  if (!mailServerInUse(settings).empty())
    check(tests.pop(*client), imapInUse(settings) ? "Cannot log onto IMAP Server!" : "Cannot log onto POP3 Server!");
  if (!settings.SMTP_SERVER.empty()) check(tests.smtp(*client), "Cannot log onto SMTP Server!");
  return failures;
}

}  // namespace grelvane
