/*
 * Checks the mail server and then the SMTP server with one shared client, collecting a message and
 * a fault for a log-on that fails. A failure in the first test does not stop the second.
 */
#include "mail/server_logon.h"

#include "platform/user_notice.h"

namespace grelvane {

LogonTestResults serverLogonTests(const Settings& settings, int16_t timeoutSeconds, const MailServices& services,
                                  const LogonTests& tests) {
  const auto client = mailClientFor(settings, timeoutSeconds, services);
  LogonTestResults results;
  auto failed = [&results](const char* failure, LogonFault why) {
    platform::beep();
    results.failures.emplace_back(failure);
    return why;
  };
  // An unset server short-circuits the condition, so its test never runs and its fault stays
  // empty.
  if (!mailServerInUse(settings).empty() && !tests.pop(*client))
    results.popFault = failed(imapInUse(settings) ? "Cannot log onto IMAP Server!" : "Cannot log onto POP3 Server!",
                              client->popLogonFault());
  if (!settings.SMTP_SERVER.empty() && !tests.smtp(*client))
    results.smtpFault = failed("Cannot log onto SMTP Server!", client->smtpLogonFault());
  return results;
}

}  // namespace grelvane
