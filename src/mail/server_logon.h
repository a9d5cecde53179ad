#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "mail/mail_client.h"

namespace grelvane {

// The two log-on tests of a settings update; tests put their own to answer without servers.
struct LogonTests {
  std::function<bool(MailClient&)> pop = [](MailClient& client) { return client.popLogon(); };
  std::function<bool(MailClient&)> smtp = [](MailClient& client) { return client.smtpLogon(); };
};

// What the tests found: "Cannot log onto POP3 Server!" (or "Cannot log onto IMAP Server!") and "Cannot log onto
// SMTP Server!" for the tests that failed, in that order, and why each failed; no fault for a server that took the
// log-on or was not tried.
struct LogonTestResults {
  std::vector<std::string> failures;
  std::optional<LogonFault> popFault, smtpFault;
};

// Tries to log onto the settings' mail server (POP3, or IMAP when MAIL_PROTOCOL says so) and then their SMTP
// server, each only when it is set, with one client made from the settings. Each failure beeps.
LogonTestResults serverLogonTests(const Settings& settings, int16_t timeoutSeconds, const MailServices& services,
                                  const LogonTests& tests = {});

}  // namespace grelvane
