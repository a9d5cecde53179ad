#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mail/imap_response.h"
#include "mail/mail_connection.h"
#include "mail/pop_transfer.h"
#include "mail/xoauth2.h"

namespace grelvane {

// One IMAP session (RFC 9051 / RFC 3501 with STARTTLS, SASL-IR of RFC 4959 for AUTHENTICATE XOAUTH2, MOVE of
// RFC 6851 and UID EXPUNGE of RFC 4315), for a job on a worker thread. Port 993 means TLS from the start;
// otherwise the session upgrades with STARTTLS whenever the server offers it. Without TLS the password goes out
// (LOGIN) only when plain text is allowed, an access token never. Messages are named by their UIDs in the selected
// folder; the session never says a plain EXPUNGE, which would remove what other clients marked \Deleted.
class ImapSession {
  using Response = imap::Response;
  using StatusText = imap::StatusText;

 public:
  struct Entry {
    uint32_t uid = 0;
    int32_t size = 0;
  };
  // How a removal of messages went: how many of them were refused, and why, when they were not all taken.
  struct Removal {
    int refused = 0;
    std::string problem;
  };

  ImapSession(int timeoutSeconds, bool plainTextAllowed);
  ~ImapSession();  // logout() unless it ran
  ImapSession(const ImapSession&) = delete;
  ImapSession& operator=(const ImapSession&) = delete;

  bool logon(const std::string& server, const std::string& account, const std::string& password);
  // AUTHENTICATE XOAUTH2 with a ready response (xoauth2Response), only over TLS and only when the capabilities
  // read over TLS offer AUTH=XOAUTH2.
  bool logonWithXoauth2(const std::string& server, const std::string& response);
  bool loggedOn() const { return loggedOn_ && !connection_.broken(); }
  // As Pop3Session's: why the log-on stopped before the secret went out, or why the server refused the token.
  const std::string& logonProblem() const { return logonProblem_; }
  bool tokenRefused() const { return tokenRefused_; }
  bool passwordSentInPlainText() const { return passwordSentInPlainText_; }
  // The last NO or BAD the server answered a command with ("NO [AUTHENTICATIONFAILED] Authentication failed."),
  // as it said it; empty when the last command was taken.
  const std::string& lastRefusal() const { return lastRefusal_; }

  // SELECT (EXAMINE when `readOnly`: the session changes nothing, not even \Recent); false when the folder cannot
  // be selected or the server names no UIDVALIDITY.
  bool select(const std::string& folder, bool readOnly = false);

  // IDLE (RFC 2177) until the server reports that messages arrived (an EXISTS above the count before it, whatever
  // was expunged meanwhile), or `mostMs` pass; then DONE. Broken when the line broke, the server offers no IDLE or the worker is asked to stop.
  enum class IdleEnd { NewMail, TimeUp, Broken };
  IdleEnd idle(int64_t mostMs);
  bool offersIdle() const { return offers("IDLE"); }
  uint32_t uidValidity() const { return uidValidity_; }
  // The UIDs of the messages not marked \Deleted, ascending (the folder's order).
  std::optional<std::vector<uint32_t>> undeletedUids();
  // Size and header block (or only the size, with an empty block) of each message, asked for in batches; `take`
  // gets each as it arrives with its UID. A message that vanished meanwhile is left out. False when the session
  // broke.
  bool headerBlocks(const std::vector<uint32_t>& uids, bool withHeaders,
                    const std::function<void(const Entry& entry, const std::string& block)>& take);

  // Whole messages (UID FETCH BODY.PEEK[], which leaves \Seen as it is), each streamed to `take` line by line as
  // it arrives, never more than the message's size allows, in the planned order.
  void planRetrievals(const std::vector<Entry>& entries);
  Transfer retrieveNext(const std::function<void(std::string_view)>& take);

  // Takes the messages out of the folder: moved to `junkFolder` (UID MOVE, or UID COPY and then the removal below
  // without MOVE; a missing folder is created), or, without one, flagged \Deleted and removed by UID EXPUNGE of
  // exactly these UIDs. Without UIDPLUS nothing is removed. A message whose UID is gone counts as taken.
  Removal remove(const std::vector<uint32_t>& uids, const std::string& junkFolder);

  // LOGOUT on a healthy session; a broken one just closes.
  void logout();
  void drop();

 private:
  std::string nextTag();
  bool sendPieces(const std::string& tag, const std::vector<std::string>& pieces);
  // Sends a command and reads up to its tagged answer; each untagged response goes to `untagged` first.
  std::optional<StatusText> command(const std::string& text, const std::vector<std::string>& arguments = {},
                                    const std::function<void(const Response&)>& untagged = {});
  std::optional<StatusText> completion(const std::string& tag, const std::function<void(const Response&)>& untagged,
                                       const imap::BodySink* body = nullptr);
  bool ok(const std::optional<StatusText>& status) const { return status && status->status == imap::Status::Ok; }
  void noteUntagged(const Response& response);
  void noteRefusal(const Response& tagged);
  void readCapabilities();
  bool open(const std::string& server);
  bool upgradeToTls();
  bool secureEnough(bool plainTextAllowed, std::string_view noTlsProblem);
  SaslReply saslStep(const std::string& line);
  bool idleGoAhead(const std::string& tag);
  void settleRetrievals();  // reads what planned retrievals still have in flight, before another command
  void sendBatch();
  bool finishBatch();
  const Entry* inBatch(uint32_t uid) const;
  Transfer awaitBody(const Entry& next, const std::function<void(std::string_view)>& take);
  Removal moveTo(const std::string& set, const std::string& folder, int count);
  Removal copyTo(const std::string& set, const std::string& folder);
  Removal expunge(const std::string& set, int count);
  std::optional<StatusText> withCreatedFolder(const std::string& command, const std::string& folder);
  bool offers(const std::string& capability) const { return capabilities_.count(capability) > 0; }

  MailConnection connection_;
  struct ConnectionSource : imap::ResponseSource {
    explicit ConnectionSource(MailConnection& connection) : connection(connection) {}
    std::optional<std::string_view> line() override { return connection.readLine(); }
    std::optional<std::string_view> bytes(std::size_t most) override { return connection.readLine(most); }
    MailConnection& connection;
  } source_{connection_};
  imap::ResponseReader reader_{source_};
  bool plainTextAllowed_;
  bool connected_ = false;
  bool ended_ = false;
  bool loggedOn_ = false;
  bool preauthenticated_ = false;
  bool passwordSentInPlainText_ = false;
  bool tokenRefused_ = false;
  std::string logonProblem_;
  std::string lastRefusal_;
  std::string saslTag_;
  std::set<std::string> capabilities_;
  uint32_t uidValidity_ = 0;
  uint32_t exists_ = 0;  // the messages in the selected folder, as the server last reported
  bool arrived_ = false;  // an EXISTS raised that count since the IDLE began
  unsigned tagNumber_ = 0;

  std::deque<Entry> unasked_;
  std::deque<Entry> batch_;  // the messages of the UID FETCH under way not yet handed out, in ascending UIDs
  std::string batchTag_;     // its tag while its answer is not complete
  std::map<uint32_t, std::vector<std::string>> early_;  // bodies that came ahead of their turn
};

}  // namespace grelvane
