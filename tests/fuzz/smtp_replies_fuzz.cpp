#include "fuzz_support.h"
#include "mail/mail_client.h"
#include "scripted_peer.h"

// An SMTP server's replies as the session reads them: greeting, EHLO (or HELO), AUTH LOGIN, the envelope and the
// data of one restored message. The input is everything the server says.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  fuzz::ensureQtApplication();
  static fuzz::ScriptedPeer server;
  const std::string_view script = fuzz::inputText(data, size);
  server.play(script);

  MailClient client;
  client.smtpServer = server.address();
  client.smtpAuthMethod = "LOGIN";
  client.smtpUser = "alice";
  client.smtpPassword = "alicepw";
  client.timeout = 5;
  const int sent = client.send("Joe <joe@example.com>", "alice@test.local", "Subject: hi\r\n\r\n.line\r\nbody\r\n");
  const auto said = [&](std::string_view code) { return script.find(code) != std::string_view::npos; };
  fuzz::require(sent != 1 || (said("235") && said("354")), "sent only after the log-on and the data were taken");
  return 0;
}
