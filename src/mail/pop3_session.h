#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_connection.h"
#include "mail/pop_transfer.h"
#include "mail/xoauth2.h"

namespace grelvane {

// One POP3 session (RFC 1939, CAPA and PIPELINING of RFC 2449, STLS of RFC 2595, AUTH XOAUTH2 of RFC 5034, UTF8 of
// RFC 6856 whenever the server offers it, so that messages come as they are, in UTF-8). Port
// 995 means TLS from the start; otherwise the session upgrades with STLS whenever the server offers it. Without TLS
// the password is sent only when plain text is allowed, an access token never. Log-on and STLS always go one
// command at a time. Message numbers are the server's, fixed for the session.
class Pop3Session {
 public:
  struct Entry {
    int number = 0;
    int32_t size = 0;
    std::string uidl;
  };
  // Takes the lines of a multi-line answer as they arrive, dot-unstuffed, each with its line end.
  using LineSink = std::function<void(std::string_view)>;

  Pop3Session(int timeoutSeconds, bool pipeliningAllowed, bool plainTextAllowed);
  ~Pop3Session();  // quit() unless it ran
  Pop3Session(const Pop3Session&) = delete;
  Pop3Session& operator=(const Pop3Session&) = delete;

  bool logon(const std::string& server, const std::string& account, const std::string& password);
  // AUTH XOAUTH2 with a ready response (xoauth2Response), never USER or PASS: only over TLS, and only when CAPA's
  // SASL line offers XOAUTH2.
  bool logonWithXoauth2(const std::string& server, const std::string& response);
  bool loggedOn() const { return loggedOn_ && !connection_.broken(); }
  // Why the log-on stopped before the password or token was sent (no TLS, an untrusted certificate, no XOAUTH2,
  // an account or password too long for a command), why the server refused the token, what a refusal's response
  // code says ([IN-USE], [LOGIN-DELAY]), or that the server sent an answer no POP3 server sends; empty otherwise.
  const std::string& logonProblem() const { return logonProblem_; }
  // The server's last status line when it refused ("-ERR ..."); empty when the last one accepted or none came.
  const std::string& lastRefusal() const { return lastRefusal_; }
  bool tokenRefused() const { return tokenRefused_; }
  bool passwordSentInPlainText() const { return passwordSentInPlainText_; }
  // The server's policies of RFC 2449 as CAPA gave them after the log-on, else before it (where they hold for the
  // most restricted user): the seconds it asks between two log-ons (LOGIN-DELAY; 0 for none), and whether it
  // deletes every message a session retrieved once the session ends (EXPIRE 0).
  int64_t loginDelaySeconds() const;
  bool expiresRetrieved() const { return expire_ == "0"; }

  // Number, size and UIDL of every message (UIDL and LIST); empty when the two answers disagree.
  std::optional<std::vector<Entry>> index();
  // The header block of each message (TOP n 0), in the order asked, pipelined when the server allows it: each
  // block goes to `take` with its index as it arrives, so that the blocks are never all held. False when not every
  // block came.
  bool headerBlocks(const std::vector<Entry>& entries,
                    const std::function<void(std::size_t index, const std::string& block)>& take);
  // Reads the answer to one RETR of a run into `take`.
  using AnswerRead = std::function<Transfer(const LineSink& take)>;
  // The header blocks as headerBlocks() hands them over, on a server that pipelines only, with the spam fetched
  // while they still come in: the RETR of each message that `take` asks for (by returning true) joins the TOP
  // commands in the window, and so do the DELE commands marked meanwhile. The answers are read in the order sent:
  // each message asked for goes to `retrieved` in the order asked, with a read of its answer (Broken once the line
  // broke); a read left unused is read past. False when not every header block came; the session is then closed
  // without QUIT, so that nothing marked for deletion is deleted.
  bool headerBlocksRetrieving(const std::vector<Entry>& entries,
                              const std::function<bool(std::size_t index, const std::string& block)>& take,
                              const std::function<void(int number, const AnswerRead& read)>& retrieved);
  bool pipelines() const { return pipelining(); }
  // The whole message (RETR), one command at a time.
  Transfer retrieve(const Entry& entry, const LineSink& take);
  bool markDeleted(int number);

  // A run over many messages: RETR for each planned message in the given order and DELE as the caller marks
  // them, both pipelined in a window when the server allows it. Each retrieveNext() reads the next planned answer.
  void planRetrievals(const std::vector<Entry>& entries);
  Transfer retrieveNext(const LineSink& take);
  void markDeletedInTurn(int number);

  // Reads the answers still due, then says QUIT, which commits the accepted deletions. Only a healthy session
  // says QUIT; a broken one just closes. On a server that deletes what a session retrieved (EXPIRE 0), a session
  // that retrieved a message it did not mark for deletion closes without QUIT too: only a session that ends with
  // QUIT deletes anything (RFC 1939), so that message stays, and so do the ones marked.
  PopEnding quit();
  // Closes without QUIT: the server deletes nothing.
  void drop();

 private:
  enum class Asked { Retrieval, Deletion, HeaderBlock };
  struct InFlight {
    int number = 0;
    int32_t listedSize = 0;
    Asked asked = Asked::Retrieval;
  };

  bool command(const std::string& line);
  bool readStatus();
  Transfer readMultiLine(const LineSink& take, std::size_t answerLimit);
  bool readMultiLineLines(std::vector<std::string>& lines);
  Transfer readAnswer(const LineSink& take, std::size_t answerLimit);
  bool open(const std::string& server);
  bool upgradeToTls();
  bool secureEnough(bool plainTextAllowed, std::string_view noTlsProblem);
  bool askForUtf8();
  SaslReply saslStep(const std::string& line);
  void readCapabilities();
  void readCapabilitiesAfterLogon();
  std::string refusalExplained() const;
  bool pipelining() const;
  bool mayAskNext() const;
  bool windowWantsTopUp() const;
  void sendDue();
  bool queueDue();
  void queueHeaderBlocks(const std::vector<Entry>& entries, std::size_t& sent);
  std::size_t listingWindow() const;
  bool listingWantsTopUp(bool headerBlocksDue) const;
  void endRetrievalsLeft(const std::function<void(int number, const AnswerRead& read)>& retrieved);
  void readRetrievalInListing(const InFlight& next,
                              const std::function<void(int number, const AnswerRead& read)>& retrieved);
  void readAllAnswers();
  void readDeletionAnswer(int number);
  void readAnswersUntilRetrieval();
  bool expiryTakesWhatStays() const;

  MailConnection connection_;
  bool pipeliningAllowed_;
  bool plainTextAllowed_;
  bool loggedOn_ = false;
  bool passwordSentInPlainText_ = false;
  std::string logonProblem_;
  std::string lastRefusal_;
  bool tokenRefused_ = false;
  bool connected_ = false;
  bool ended_ = false;
  bool quitAccepted_ = false;
  bool keptRetrieved_ = false;
  std::set<std::string> capabilities_;
  std::set<std::string> saslMechanisms_;
  std::string loginDelay_;  // the seconds of CAPA's LOGIN-DELAY, as the server wrote them
  std::string expire_;      // the days of CAPA's EXPIRE, or NEVER
  std::set<int> retrieved_, markedForDeletion_;  // the messages of a RETR sent, of a DELE not refused
  bool utf8Asked_ = false;

  std::deque<Entry> unasked_;     // planned retrievals whose RETR has not been sent
  std::vector<int> unsentDeletions_;
  std::deque<InFlight> inFlight_;  // commands sent whose answers are due, in the order sent
  std::size_t retrievalsInFlight_ = 0;
  std::size_t bytesInFlight_ = 0;  // the answer limits of the retrievals in flight
  int refusedDeletions_ = 0;
  bool listing_ = false;  // in headerBlocksRetrieving(): TOP and RETR share one window
  std::size_t headerBlocksInFlight_ = 0, headerBlocksRead_ = 0;
  std::size_t bytesAskedInListing_ = 0;  // the window shares of the retrievals that the header blocks asked for
};

// What a RETR or TOP answer may hold for a message of `listedSize` bytes: room for line ends that the server
// counts as one byte and for dot-stuffing, and never more than a hard limit.
std::size_t answerLimitFor(int32_t listedSize);

}  // namespace grelvane
