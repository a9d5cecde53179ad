#include "fuzz_support.h"
#include "mail/mail_client.h"
#include "scripted_peer.h"

// A POP3 server's answers as the session reads them: greeting, CAPA, the log-on, UIDL and LIST, the TOP header
// blocks of a listing, RETR and DELE of the first message. The input is everything the server says.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  fuzz::ensureQtApplication();
  static fuzz::ScriptedPeer server;
  server.play(fuzz::inputText(data, size));

  MailClient client;
  client.popServer = server.address();
  client.popAccount = "alice";
  client.popPassword = "alicepw";
  client.timeout = 5;
  if (!client.popLogon()) return 0;
  const auto listing = client.listMessages();
  if (!listing || listing->empty()) return 0;
  for (const MailMessage& listed : *listing) {
    fuzz::require(!listed.uidl.empty() && listed.size >= 0, "a listed message has a UIDL and a size");
    fuzz::require(fuzz::isValidUtf8(listed.from) && fuzz::isValidUtf8(listed.subject), "listed headers are UTF-8");
  }
  const std::string& first = listing->front().uidl;
  if (const auto fetched = client.fetchMessage(first))
    fuzz::require(fetched->uidl == first && fetched->size == listing->front().size, "the fetched message is the one listed");
  client.deleteMessage(first);
  return 0;
}
