#include "mail/mail_client.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/ascii_text.h"
#include "base/settings.h"
#include "mail/imap_client.h"
#include "mail/message_parser.h"
#include "mail/pop3_session.h"
#include "mail/smtp_session.h"
#include "mail/xoauth2.h"
#include "oauth/oauth2_provider.h"
#include "oauth/oauth2_tokens.h"

namespace grelvane {
namespace {

// The address of an SMTP path from a sender or recipient text ("Joe <joe@x>" gives "joe@x"), or empty when the
// text holds none that can go into a command as it is.
std::string pathAddress(const std::string& text) {
  const std::string address = bareAddress(text);
  const bool usable = address.find('@') != std::string::npos &&
                      std::none_of(address.begin(), address.end(), [](char c) {
                        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '<' || c == '>';
                      });
  return usable ? address : std::string();
}

// The header block of a message that streams past, line by line, up to its empty line; a header block beyond
// any sane size is cut (only From is read from it).
struct HeaderBlock {
  std::string text;
  bool complete = false;
  void take(std::string_view line) {
    constexpr std::size_t kLongest = 1024 * 1024;
    if (complete || text.size() + line.size() > kLongest) return;
    text.append(line);
    complete = line == "\r\n" || line == "\n";
  }
};

// A listed message as the index knows it, before its header block is read.
MailMessage listed(const Pop3Session::Entry& entry) {
  MailMessage message;
  message.uidl = entry.uidl;
  message.size = entry.size;
  message.number = entry.number;
  return message;
}

// What TOP asks of each listed message: its number and size, not its UIDL.
std::vector<Pop3Session::Entry> askedOf(const std::vector<const Pop3Session::Entry*>& entries) {
  std::vector<Pop3Session::Entry> asked;
  asked.reserve(entries.size());
  for (const Pop3Session::Entry* entry : entries) asked.push_back({entry->number, entry->size, {}});
  return asked;
}

MailMessage withHeaderFields(const Pop3Session::Entry& entry, const std::string& block) {
  MailMessage message = listed(entry);
  readHeaderFields(block, message);
  return message;
}

// A message streamed on to `take` by `read`, with the From text of its header block.
StreamedFetch streamed(const std::function<Transfer(const std::function<void(std::string_view)>&)>& read,
                       const std::function<void(std::string_view)>& take) {
  HeaderBlock header;
  const Transfer end = read([&](std::string_view line) {
    header.take(line);
    take(line);
  });
  return {end, end == Transfer::Done ? headerFromText(header.text) : std::string()};
}

}  // namespace

struct MailClient::Impl {
  std::unique_ptr<ImapClient> imap;
  std::unique_ptr<Pop3Session> pop;
  std::optional<std::vector<Pop3Session::Entry>> entries;  // read once: numbers are fixed for the session
  std::set<int> deleted;
  std::unique_ptr<SmtpSession> smtp;
  std::optional<bool> smtpLoggedOn;  // tried once per instance: a refused log-on is not repeated
  std::string sentToken;  // the access token of the last log-on with one
  std::string popProblem, smtpProblem;  // what stopped the last log-on on this side

  bool loadEntries() {
    if (!entries && pop) entries = pop->index();
    return entries.has_value();
  }

  std::vector<const Pop3Session::Entry*> waiting() const {
    std::vector<const Pop3Session::Entry*> result;
    for (const auto& entry : *entries)
      if (!deleted.count(entry.number)) result.push_back(&entry);
    return result;
  }

  // The one waiting message that meets the test; none when two do.
  template <typename Test>
  const Pop3Session::Entry* onlyOne(Test meets) const {
    const Pop3Session::Entry* found = nullptr;
    int matches = 0;
    for (const Pop3Session::Entry* entry : waiting())
      if (meets(*entry)) {
        found = entry;
        ++matches;
      }
    return matches == 1 ? found : nullptr;
  }

  // The exact UIDL first; another letter case only when it names one message. A UIDL that two messages share
  // also matches two in any letter case, so it names none.
  const Pop3Session::Entry* find(const std::string& uidl) {
    if (!loadEntries()) return nullptr;
    if (const auto* exact = onlyOne([&](const auto& entry) { return entry.uidl == uidl; })) return exact;
    return onlyOne([&](const auto& entry) { return ascii::equalsIgnoringCase(entry.uidl, uidl); });
  }

};

MailClient::MailClient() : impl_(std::make_unique<Impl>()) {}

// The sessions' own destructors say QUIT where the session is healthy.
MailClient::~MailClient() = default;

bool MailClient::imapLogon() {
  if (impl_->imap) return impl_->imap->loggedOn();
  impl_->imap = std::make_unique<ImapClient>(timeout, allowPlainText, imapFolder, imapJunkFolder, imapWatchOnly);
  std::optional<std::string> response;
  if (accessToken && !(response = xoauth2ResponseFor(TokenUse::pop3, imapServer, popAccount))) return false;
  const bool loggedOn = response ? impl_->imap->logonWithXoauth2(imapServer, *response)
                                 : impl_->imap->logon(imapServer, popAccount, popPassword);
  const ImapSession& session = impl_->imap->session();
  reportLogon("IMAP", imapServer, impl_->imap->logonProblem(),
              plainText(session.passwordSentInPlainText(), loggedOn));
  reportRefusedToken(session.tokenRefused());
  return loggedOn;
}

ImapSession::IdleEnd MailClient::imapIdle(int64_t mostMs) {
  return impl_->imap && impl_->imap->loggedOn() ? impl_->imap->session().idle(mostMs) : ImapSession::IdleEnd::Broken;
}

bool MailClient::imapOffersIdle() const { return impl_->imap && impl_->imap->session().offersIdle(); }

bool MailClient::popLogon() {
  if (imap) return imapLogon();
  if (impl_->pop) return impl_->pop->loggedOn();
  impl_->pop = std::make_unique<Pop3Session>(timeout, popPipelining, allowPlainText);
  std::optional<std::string> response;
  if (accessToken && !(response = xoauth2ResponseFor(TokenUse::pop3, popServer, popAccount))) return false;
  const bool loggedOn = response ? impl_->pop->logonWithXoauth2(popServer, *response)
                                 : impl_->pop->logon(popServer, popAccount, popPassword);
  reportLogon("POP3", popServer, impl_->pop->logonProblem(),
              plainText(impl_->pop->passwordSentInPlainText(), loggedOn));
  reportRefusedToken(impl_->pop->tokenRefused());
  if (popLogonPaced) popLogonPaced({popServer, popAccount, loggedOn, impl_->pop->loginDelaySeconds()});
  return loggedOn;
}

void MailClient::reportRefusedToken(bool refused) const {
  if (refused && accessTokenRefused) accessTokenRefused(impl_->sentToken);
}

// The XOAUTH2 response for the account, or none with its "**" line when there is no usable token: then nothing
// has gone to the server.
std::optional<std::string> MailClient::xoauth2ResponseFor(TokenUse use, const std::string& server,
                                                          const std::string& account) const {
  const char* protocol = use == TokenUse::pop3 ? mailProtocol() : "SMTP";
  const std::optional<std::string> token = accessToken ? accessToken(use) : std::nullopt;
  if (!token || token->empty()) {
    reportLogon(protocol, server, "no OAuth2 access token, so nothing was sent");
    return std::nullopt;
  }
  impl_->sentToken = *token;
  auto response = xoauth2Response(account, *token);
  if (!response)
    reportLogon(protocol, server, "the account or the access token holds a control character, so nothing was sent");
  return response;
}

void MailClient::reportLogon(const char* protocol, const std::string& server, const std::string& problem,
                             PlainText password) const {
  if (!problem.empty()) (std::string_view(protocol) == "SMTP" ? impl_->smtpProblem : impl_->popProblem) = problem;
  if (!logNotice) return;
  const std::string name = std::string(protocol) + " server " + server;
  if (!problem.empty()) logNotice("**Cannot log onto " + name + ": " + problem);
  // The password went out either way; only an accepted one is a log-on.
  if (password != PlainText::notSent)
    logNotice((password == PlainText::accepted ? "**Logged onto " : "**Sent the password to ") + name +
              " in plain text: the server offers no TLS, and ALLOW_PLAIN_TEXT lets the password go unencrypted");
}

std::optional<std::vector<MailMessage>> MailClient::listMessages(int detail) {
  if (imap) return impl_->imap ? impl_->imap->listMessages(detail) : std::nullopt;
  std::vector<MailMessage> messages;
  if (detail != 0) {
    if (!listMessagesEach([&messages](MailMessage&& message) { messages.push_back(std::move(message)); }))
      return std::nullopt;
    return messages;
  }
  if (!impl_->pop || !impl_->pop->loggedOn() || !impl_->loadEntries()) return std::nullopt;
  for (const Pop3Session::Entry* entry : impl_->waiting()) messages.push_back(listed(*entry));
  return messages;
}

bool MailClient::listMessagesEach(const std::function<void(MailMessage&&)>& take) {
  if (imap) {  // the IMAP listing comes whole
    auto messages = listMessages(1);
    if (!messages) return false;
    for (MailMessage& message : *messages) take(std::move(message));
    return true;
  }
  if (!impl_->pop || !impl_->pop->loggedOn() || !impl_->loadEntries()) return false;
  const auto entries = impl_->waiting();
  return impl_->pop->headerBlocks(askedOf(entries), [&](std::size_t i, const std::string& block) {
    take(withHeaderFields(*entries[i], block));
  });
}

bool MailClient::fetchesWhileListing() const { return !imap && impl_->pop && impl_->pop->pipelines(); }

bool MailClient::listFetchingEach(const std::function<bool(MailMessage&&)>& judge,
                                  const std::function<void(int number, const FetchRead& read)>& fetched) {
  if (!fetchesWhileListing() || !impl_->pop->loggedOn() || !impl_->loadEntries()) return false;
  const auto entries = impl_->waiting();
  return impl_->pop->headerBlocksRetrieving(
      askedOf(entries),
      [&](std::size_t i, const std::string& block) { return judge(withHeaderFields(*entries[i], block)); },
      [&](int number, const Pop3Session::AnswerRead& read) {
        fetched(number, [&](const std::function<void(std::string_view)>& take) { return streamed(read, take); });
      });
}

std::optional<std::vector<std::string>> MailClient::listUidls() {
  if (imap) return impl_->imap ? impl_->imap->listUidls() : std::nullopt;
  if (!impl_->pop || !impl_->pop->loggedOn() || !impl_->loadEntries()) return std::nullopt;
  std::vector<std::string> uidls;
  for (const auto* entry : impl_->waiting()) uidls.push_back(entry->uidl);
  return uidls;
}

std::optional<MailMessage> MailClient::fetchMessage(const std::string& uidl) {
  if (imap) return impl_->imap ? fetchImapMessage(uidl) : std::nullopt;
  if (!impl_->pop) return std::nullopt;
  const Pop3Session::Entry* entry = impl_->find(uidl);
  if (!entry) return std::nullopt;
  std::string text;
  if (impl_->pop->retrieve(*entry, [&](std::string_view line) { text.append(line); }) != Transfer::Done)
    return std::nullopt;
  MailMessage message = parseMessageText(text);
  message.size = entry->size;
  message.uidl = entry->uidl;
  return message;
}

std::optional<MailMessage> MailClient::fetchImapMessage(const std::string& uidl) {
  const auto entry = impl_->imap->find(uidl);
  std::string text;
  if (!entry || impl_->imap->retrieve(*entry, [&](std::string_view line) { text.append(line); }) != Transfer::Done)
    return std::nullopt;
  MailMessage message = parseMessageText(text);
  message.size = entry->size;
  message.uidl = impl_->imap->uidlOf(entry->uid);
  return message;
}

bool MailClient::deleteMessage(const std::string& uidl) {
  if (imap) return impl_->imap && impl_->imap->deleteMessage(uidl);
  if (!impl_->pop) return false;
  const Pop3Session::Entry* entry = impl_->find(uidl);
  if (!entry || !impl_->pop->markDeleted(entry->number)) return false;
  impl_->deleted.insert(entry->number);
  return true;
}

void MailClient::planFetches(const std::vector<int>& numbers) {
  if (imap) {
    if (impl_->imap) impl_->imap->planFetches(numbers);
    return;
  }
  if (!impl_->pop || !impl_->loadEntries()) return;
  // One RETR for each number asked, so that the n-th answer always belongs to the n-th number; a number that was
  // not listed is asked for too and refused by the server.
  std::unordered_map<int, const Pop3Session::Entry*> byNumber;
  for (const auto& entry : *impl_->entries) byNumber.emplace(entry.number, &entry);
  std::vector<Pop3Session::Entry> planned;
  planned.reserve(numbers.size());
  for (const int number : numbers) {
    const auto entry = byNumber.find(number);
    planned.push_back({number, entry != byNumber.end() ? entry->second->size : 0, {}});  // RETR needs no UIDL
  }
  impl_->pop->planRetrievals(planned);
}

StreamedFetch MailClient::fetchNext(const std::function<void(std::string_view)>& take) {
  if (imap ? !impl_->imap : !impl_->pop) return {};
  return streamed(
      [this](const auto& sink) { return imap ? impl_->imap->fetchNext(sink) : impl_->pop->retrieveNext(sink); }, take);
}

void MailClient::markForDeletion(int number) {
  if (imap) {
    if (impl_->imap) impl_->imap->markForDeletion(number);
    return;
  }
  if (!impl_->pop) return;
  impl_->pop->markDeletedInTurn(number);
  impl_->deleted.insert(number);
}

LogonFault MailClient::popLogonFault() const {
  if (imap) return LogonFault{impl_->imap ? impl_->imap->session().lastRefusal() : "", impl_->popProblem};
  return LogonFault{impl_->pop ? impl_->pop->lastRefusal() : "", impl_->popProblem};
}

LogonFault MailClient::smtpLogonFault() const {
  return LogonFault{impl_->smtp ? impl_->smtp->lastRefusal() : "", impl_->smtpProblem};
}

PopEnding MailClient::popQuit() {
  if (imap) return impl_->imap ? impl_->imap->quit() : PopEnding{};
  return impl_->pop ? impl_->pop->quit() : PopEnding{};
}

void MailClient::popDrop() {
  if (impl_->imap) impl_->imap->drop();
  if (impl_->pop) impl_->pop->drop();
}

bool MailClient::smtpConnect() {
  if (impl_->smtp) return impl_->smtp->connected();
  impl_->smtp = std::make_unique<SmtpSession>(timeout, allowPlainText);
  const bool connected = impl_->smtp->connect(smtpServer);
  reportLogon("SMTP", smtpServer, impl_->smtp->logonProblem());
  return connected;
}

bool MailClient::smtpLogon() {
  const bool login = ascii::equalsIgnoringCase(smtpAuthMethod, "LOGIN");
  const bool xoauth2 = ascii::equalsIgnoringCase(smtpAuthMethod, "XOAUTH2");
  if (!login && !xoauth2) return smtpConnect();
  if (!impl_->smtpLoggedOn) impl_->smtpLoggedOn = xoauth2 ? smtpLogonWithXoauth2() : smtpLogonWithLogin();
  return *impl_->smtpLoggedOn && smtpConnect();  // and the line still holds
}

bool MailClient::smtpLogonWithLogin() {
  if (!smtpConnect()) return false;
  const bool loggedOn = impl_->smtp->authenticateLogin(smtpUser, smtpPassword);
  reportLogon("SMTP", smtpServer, impl_->smtp->logonProblem(),
              plainText(impl_->smtp->passwordSentInPlainText(), loggedOn));
  return loggedOn;
}

// The token is asked for first, so that no token means not a word to the server.
bool MailClient::smtpLogonWithXoauth2() {
  const auto response = xoauth2ResponseFor(TokenUse::smtp, smtpServer, smtpUser);
  if (!response || !smtpConnect()) return false;
  const bool loggedOn = impl_->smtp->authenticateXoauth2(*response);
  reportLogon("SMTP", smtpServer, impl_->smtp->logonProblem());
  reportRefusedToken(impl_->smtp->tokenRefused());
  return loggedOn;
}

int MailClient::send(const std::string& sender, const std::string& recipient, const std::string& messageText) {
  const std::string forwardPath = pathAddress(recipient);
  if (forwardPath.empty() || !smtpLogon()) return 0;
  const int code = impl_->smtp->send(pathAddress(sender), forwardPath, messageText);
  return code == 250 ? 1 : code;
}

std::string MailClient::smtpLastRefusal() const { return impl_->smtp ? impl_->smtp->lastRefusal() : std::string(); }

std::optional<MailMessage> MailClient::parseStoredText(const std::string& text) { return parseMessageText(text); }

std::unique_ptr<MailClient> mailClientFor(const Settings& settings, int16_t timeoutSeconds,
                                          const MailServices& services) {
  auto client = std::make_unique<MailClient>();
  client->allowPlainText = settings.ALLOW_PLAIN_TEXT;
  client->logNotice = services.logNotice;
  client->popLogonPaced = services.popLogonPaced;
  client->popServer = settings.POP_SERVER;
  client->popAccount = settings.POP_ACCOUNT;
  client->imap = imapInUse(settings);
  client->imapServer = settings.IMAP_SERVER;
  client->imapFolder = settings.IMAP_FOLDER;
  client->imapJunkFolder = settings.IMAP_JUNK_FOLDER;
  client->smtpServer = settings.SMTP_SERVER;
  // With a provider chosen the passwords stay out of the client: the log-ons use tokens alone.
  const bool oauth2 = oauth2Configured(settings);
  if (oauth2) {
    const OAuth2TokenCache* tokens = services.tokens;
    client->accessToken = [settings, tokens](TokenUse use) -> std::optional<std::string> {
      return tokens ? tokens->accessToken(settings, use) : std::nullopt;
    };
    client->accessTokenRefused = [tokens](const std::string& token) {
      if (tokens) tokens->forget(token);
    };
  } else {
    client->popPassword = settings.POP_PASSWORD;
  }
  if (!settings.SMTP_USER.empty()) {
    client->smtpAuthMethod = oauth2 ? "XOAUTH2" : "LOGIN";
    client->smtpUser = settings.SMTP_USER;
    if (!oauth2) client->smtpPassword = settings.SMTP_PASSWORD;
  }
  client->timeout = timeoutSeconds;
  return client;
}

}  // namespace grelvane
