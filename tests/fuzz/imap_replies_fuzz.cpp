/*
 * Checks the IMAP reading code on one input, first in memory and then over a loopback connection.
 * The scripted server is static and serves input after input, so play has to set the script before
 * the client connects. A failed log-on or listing ends the second part without a finding.
 */
#include <algorithm>

#include "fuzz_support.h"
#include "mail/imap_response.h"
#include "mail/mail_client.h"
#include "scripted_peer.h"

// An IMAP server's answers, read twice: by the response reader alone, response after response, and by a filter
// run's session over a scripted server (log-on, SELECT, the listing, each message streamed, the removal, LOGOUT).
namespace grelvane {
namespace {

void readEveryResponse(std::string_view text) {
  imap::TextSource source(text);
  imap::ResponseReader reader(source);
  constexpr std::size_t kLimit = 64 * 1024;
  std::size_t streamed = 0;
  const imap::BodySink body{[&streamed](const imap::FetchData&, uint64_t size) -> imap::BodyTake {
    // A body announced with more than 65,536 bytes gets an empty BodyTake, so none of it is
    // counted.
    if (size > kLimit) return {};
    return [&streamed](std::string_view piece) { streamed += piece.size(); };
  }};
  while (const auto response = reader.read(&body)) {
    fuzz::require(streamed <= kLimit, "a body literal stays within its limit");
    // The count starts anew for each response: two of 40,000 bytes both pass.
    streamed = 0;
    if (response->kind == imap::Response::Tagged) fuzz::require(!response->tag.empty(), "a tagged answer has a tag");
    if (response->fetch.uid) fuzz::require(*response->fetch.uid > 0, "a UID is never 0");
  }
  // Running out of text must count as broken too, even right after a whole response.
  fuzz::require(reader.broken(), "the reading ends only when it breaks");
}

void filterEveryMessage(const std::string& server) {
  MailClient client;
  client.imap = true;
  client.imapServer = server;
  client.popAccount = "alice";
  client.popPassword = "alicepw";
  client.allowPlainText = true;
  client.timeout = 5;
  if (!client.popLogon()) return;
  const auto listing = client.listMessages();
  if (!listing) return;
  std::vector<int> numbers;
  for (const MailMessage& listed : *listing) {
    // 7-42 passes, 742 and 7-4-2 do not.
    fuzz::require(std::count(listed.uidl.begin(), listed.uidl.end(), '-') == 1, "a UIDL is UIDVALIDITY-UID");
    fuzz::require(fuzz::isValidUtf8(listed.from) && fuzz::isValidUtf8(listed.subject), "listed headers are UTF-8");
    numbers.push_back(listed.number);
  }
  fuzz::fetchAndMarkEach(client, numbers);
}

}  // namespace
}  // namespace grelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  fuzz::ensureQtApplication();
  static fuzz::ScriptedPeer server;
  readEveryResponse(fuzz::inputText(data, size));
  server.play(fuzz::inputText(data, size));
  filterEveryMessage(server.address());
  return 0;
}
