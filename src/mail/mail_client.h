#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/logon_fault.h"
#include "mail/imap_session.h"
#include "mail/mail_message.h"
#include "mail/pop_transfer.h"

namespace grelvane {

struct Settings;
enum class TokenUse;

// The one interface through which all mail-server traffic goes. Each operation (a filter run, a snapshot load,
// a message view, a batch, a restore, a settings test) makes a fresh instance, sets the properties, calls, and
// releases it; destroying the instance releases it. Every call blocks, each network step (connecting, the TLS
// handshake, sending, each wait for more of an answer) bounded by `timeout`. A server that refuses, stalls, answers
// with an error or drops the line makes that call fail; after a broken line every later call fails too.
//
// A server setting is "host" or "host:port" ("[::1]:995" for an IPv6 address with a port); 110 and 25 by default.
// Ports 995 and 465 mean TLS from the start; on any other port the client upgrades with STLS / STARTTLS whenever
// the server offers it. Certificates are verified against the trusted CAs of Qt's default TLS configuration (the
// system's store); a failed verification fails the log-on, never falls back to plain text. A password goes over
// a line without TLS only when `allowPlainText` says so; an access token never does.
// A POP3 log-on as the pace of the next one needs it: RFC 2449's LOGIN-DELAY asks a client to wait `delaySeconds`
// after an accepted log-on before the next (0 when the server asks nothing), and a server that enforces it refuses
// one that comes sooner.
struct PopLogonPace {
  std::string server, account;
  bool accepted = false;
  int64_t delaySeconds = 0;
};

class MailClient {
 public:
  MailClient();
  // Release: QUIT on a healthy POP3 session, which commits its deletions; an instance whose line broke sends
  // nothing, so the server deletes nothing. A healthy SMTP session says QUIT too.
  ~MailClient();
  MailClient(const MailClient&) = delete;
  MailClient& operator=(const MailClient&) = delete;

  // Properties, set before any call.
  std::string popServer, popAccount, popPassword;
  std::string smtpServer;
  int16_t timeout = 30;  // seconds, for each network step; 0 or less counts as 30
  std::string smtpAuthMethod;  // "LOGIN", "XOAUTH2" (with the access token), or empty for no SMTP log-on
  std::string smtpUser, smtpPassword;
  // POP3 listings send their TOP commands in windows when the server advertises PIPELINING; false sends one
  // command at a time (for measurements, and for a server whose PIPELINING does not work).
  bool popPipelining = true;
  // Lets a log-on send its password to a server that offers no TLS (the setting ALLOW_PLAIN_TEXT).
  bool allowPlainText = false;
  // The mailbox calls below (popLogon to popDrop) over IMAP instead (the setting MAIL_PROTOCOL): the folder
  // imapFolder of imapServer ("host" or "host:port", 143 by default; 993 means TLS from the start, otherwise
  // STARTTLS whenever offered), with popAccount and popPassword or the access token (AUTHENTICATE XOAUTH2). The
  // UIDL of a message is "<UIDVALIDITY>-<UID>"; the number of a listed message is its place in the listing. A
  // message deleted with deleteMessage is gone at once; the spam a run marks leaves the folder at popQuit(), moved
  // to imapJunkFolder when that is set.
  bool imap = false;
  std::string imapServer, imapFolder = "INBOX", imapJunkFolder;
  const char* mailProtocol() const { return imap ? "IMAP" : "POP3"; }
  // IMAP: the folder is only watched (EXAMINE), and imapIdle() waits for new mail in it (IDLE) for up to `mostMs`.
  bool imapWatchOnly = false;
  ImapSession::IdleEnd imapIdle(int64_t mostMs);
  bool imapOffersIdle() const;
  // When set, the POP3 log-on is SASL XOAUTH2 with the OAuth2 access token this gives, and so is the SMTP log-on
  // with smtpAuthMethod "XOAUTH2": over TLS only, whatever allowPlainText says, only to a server that offers
  // XOAUTH2, and never a password instead. Asked once per log-on, for that log-on, before a word goes to the
  // server; no token (or an empty one) fails the log-on there.
  std::function<std::optional<std::string>(TokenUse use)> accessToken;
  // Told the token that a server refused after it went out, so that the next log-on asks for a fresh one.
  std::function<void(const std::string& token)> accessTokenRefused;
  // Receives a "**" line for the log after a log-on call: each log-on that sent its password in plain text, and
  // each that stopped for want of TLS (no TLS offered, an untrusted certificate) with the reason; with a token,
  // each that failed for want of the token or of XOAUTH2, or because the server refused the token. No line holds
  // a password or token.
  std::function<void(const std::string& line)> logNotice;
  // Told after each POP3 log-on how it went, with the seconds the server asks between two log-ons.
  std::function<void(const PopLogonPace& logon)> popLogonPaced;

  // POP3. Message numbers stay fixed for the session: item i of a listing stays the same message, and a deleted
  // message drops out of later listings of the same instance.
  bool popLogon();
  // Why the last popLogon() (smtpLogon()) failed: the server's refusing answer, and what stopped it on this side.
  LogonFault popLogonFault() const;
  // The waiting messages in server order, each with its Size and UIDL. `detail` 1 (what every caller passes) also
  // reads the headers of each message (TOP n 0) for From, sender, Subject and Date; `detail` 0 skips them, for a
  // listing of sizes and UIDLs only. The result is empty when the listing could not be read completely; a vector
  // has its count, so no further property of the list is needed before reading it.
  std::optional<std::vector<MailMessage>> listMessages(int detail = 1);
  // The listing of `detail` 1, each message handed to `take` as its header block is read; false when the listing
  // could not be read completely.
  bool listMessagesEach(const std::function<void(MailMessage&&)>& take);
  std::optional<std::vector<std::string>> listUidls();
  // The whole message (RETR). The UIDL is matched exactly, or in other letter case when that names one message;
  // a UIDL that two messages share names none. Size is the server's LIST size.
  std::optional<MailMessage> fetchMessage(const std::string& uidl);
  // Marks the message for deletion; it is gone once the instance is released after a healthy session.
  bool deleteMessage(const std::string& uidl);

  // A run over many listed messages, by their numbers (MailMessage::number): RETR of each planned message in the
  // given order, and DELE as the caller marks them, pipelined when the server offers PIPELINING and popPipelining
  // allows it, else one command at a time. fetchNext() hands the next planned message to `take` line by line as
  // it arrives, so a message is never held whole; a DELE goes out only after the caller marked it, and its
  // answer is read later (popQuit() counts refusals).
  void planFetches(const std::vector<int>& numbers);
  // Reads one fetched message into `take` line by line, as fetchNext() does.
  using FetchRead = std::function<StreamedFetch(const std::function<void(std::string_view)>& take)>;
  // Whether listFetchingEach() works here: over POP3, on a server that pipelines and with popPipelining.
  bool fetchesWhileListing() const;
  // The listing of listMessagesEach() with the run's fetches sent while it still comes in: `judge` gets each
  // message and says whether to fetch it whole, and `fetched` gets each such message's number, in the order
  // judged, with its read. A DELE marked meanwhile goes along with the commands. False when the listing could not
  // be read completely; the session then ends without QUIT, so nothing is deleted.
  bool listFetchingEach(const std::function<bool(MailMessage&&)>& judge,
                        const std::function<void(int number, const FetchRead& read)>& fetched);
  StreamedFetch fetchNext(const std::function<void(std::string_view)>& take);
  void markForDeletion(int number);
  // Ends the POP3 session now: QUIT on a healthy session, which commits the accepted deletions.
  PopEnding popQuit();
  // Ends the POP3 session without QUIT: the server deletes nothing.
  void popDrop();

  // SMTP.
  bool smtpConnect();
  // AUTH LOGIN with smtpUser and smtpPassword when smtpAuthMethod is "LOGIN", AUTH XOAUTH2 with smtpUser and the
  // access token when it is "XOAUTH2"; connects by itself when needed. Without a method it only connects.
  bool smtpLogon();
  LogonFault smtpLogonFault() const;
  // 1 when the server accepted the message. Otherwise the code of the server's reply that refused it (a 5xx code
  // is a refusal for good, a 4xx one for now), or 0 when no reply said so: no connection or log-on, a broken line,
  // an unusable address. The envelope addresses are the bare addresses of
  // the two texts ("Joe <joe@x>" gives joe@x); a sender text without one gives the null sender "<>", a recipient
  // text without one fails. The text is sent with CR LF line ends and dot-stuffing. Connects and logs on by itself
  // when needed.
  int send(const std::string& sender, const std::string& recipient, const std::string& messageText);
  // The SMTP server's last refusing reply, its code and last line ("550 5.7.1 Relaying denied"); empty when the last
  // reply accepted or none came.
  std::string smtpLastRefusal() const;

  // A message object from a stored text (a spam file); Size is the text's length. Any text gives a message
  // (a text that is no message at all has empty headers and its whole text as the fallback text).
  static std::optional<MailMessage> parseStoredText(const std::string& text);

 private:
  // Where a password went in plain text, and whether the server took it.
  enum class PlainText { notSent, accepted, refused };
  static PlainText plainText(bool sent, bool loggedOn) {
    return !sent ? PlainText::notSent : loggedOn ? PlainText::accepted : PlainText::refused;
  }
  void reportLogon(const char* protocol, const std::string& server, const std::string& problem,
                   PlainText password = PlainText::notSent) const;
  void reportRefusedToken(bool refused) const;
  std::optional<std::string> xoauth2ResponseFor(TokenUse use, const std::string& server,
                                                const std::string& account) const;
  bool imapLogon();
  std::optional<MailMessage> fetchImapMessage(const std::string& uidl);
  bool smtpLogonWithLogin();
  bool smtpLogonWithXoauth2();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class OAuth2TokenCache;

// What every mail client of the program reports to and signs in with. The program's state owns the one set; a job
// takes a copy. All are safe from any thread: the event log queues its lines to its own thread, the token cache
// takes its own lock, the state takes the POP3 log-ons by queued call. Empty members drop the lines and the
// log-ons and give no token.
struct MailServices {
  std::function<void(const std::string& line)> logNotice;
  const OAuth2TokenCache* tokens = nullptr;
  std::function<void(const PopLogonPace& logon)> popLogonPaced = {};
};

// A client for the settings' POP3 and SMTP servers and accounts; SMTP logs on only when SMTP_USER is set. With an
// OAuth2 provider chosen, both log-ons use XOAUTH2 with the access token of the stored sign-in (each only with the
// server the sign-in is bound to) and get no password;
// otherwise they use the passwords (AUTH LOGIN for SMTP), in plain text only when ALLOW_PLAIN_TEXT is set.
// `timeoutSeconds` bounds each network step. Its log notices and tokens come from `services`.
std::unique_ptr<MailClient> mailClientFor(const Settings& settings, int16_t timeoutSeconds,
                                          const MailServices& services);

}  // namespace grelvane
