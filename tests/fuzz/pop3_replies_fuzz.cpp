#include "fuzz_support.h"
#include "mail/mail_client.h"
#include "scripted_peer.h"

// A POP3 server's answers as the sessions read them. The input is everything the server says; it is played twice:
// to a message view's session (greeting, CAPA, log-on, UIDL and LIST, the TOP header blocks, RETR and DELE of the
// first message) and to a filter run's (the same listing, then RETR of every message streamed, DELE and QUIT).
namespace grelvane {
namespace {

MailClient& loggedOn(MailClient& client, const std::string& server) {
  client.popServer = server;
  client.popAccount = "alice";
  client.popPassword = "alicepw";
  client.timeout = 5;
  client.popLogon();
  return client;
}

void requireListed(const std::vector<MailMessage>& listing) {
  for (const MailMessage& listed : listing) {
    fuzz::require(!listed.uidl.empty() && listed.size >= 0, "a listed message has a UIDL and a size");
    fuzz::require(fuzz::isValidUtf8(listed.from) && fuzz::isValidUtf8(listed.subject), "listed headers are UTF-8");
  }
}

void viewFirstMessage(const std::string& server) {
  MailClient client;
  const auto listing = loggedOn(client, server).listMessages();
  if (!listing || listing->empty()) return;
  requireListed(*listing);
  const MailMessage& first = listing->front();
  if (const auto fetched = client.fetchMessage(first.uidl))
    fuzz::require(fetched->uidl == first.uidl && fetched->size == first.size, "the fetched message is the listed one");
  client.deleteMessage(first.uidl);
}

void filterEveryMessage(const std::string& server) {
  MailClient client;
  const auto listing = loggedOn(client, server).listMessages();
  if (!listing) return;
  std::vector<int> numbers;
  for (const MailMessage& listed : *listing) numbers.push_back(listed.number);
  fuzz::fetchAndMarkEach(client, numbers);
}

}  // namespace
}  // namespace grelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  fuzz::ensureQtApplication();
  static fuzz::ScriptedPeer server;
  server.play(fuzz::inputText(data, size));
  viewFirstMessage(server.address());
  filterEveryMessage(server.address());
  return 0;
}
