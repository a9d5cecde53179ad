#include "mail/imap_session.h"

#include <QElapsedTimer>

#include <algorithm>
#include <charconv>

#include "base/ascii_text.h"
#include "mail/pop3_session.h"

namespace grelvane {
namespace {

using imap::Response;
using imap::Status;
using imap::StatusText;

// UIDs per header FETCH: a command of a few kilobytes at most, and answers the reader takes as they come; a few
// such commands in flight at once.
constexpr std::size_t kHeaderBatch = 500;
constexpr std::size_t kHeaderWindow = 4;
// Whole messages asked for in one UID FETCH: one round trip for many, streamed as they come. Pipelined commands
// would not do: a server may interleave their answers.
constexpr std::size_t kBodyBatch = 1000;
// SASL-IR puts the whole response in the command; servers take lines far longer than an XOAUTH2 response.
constexpr std::size_t kLongestSaslIrCommand = 64 * 1024;

std::optional<uint32_t> codeNumber(const StatusText& status) {
  uint32_t value = 0;
  const std::string& text = status.codeArguments;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::set<std::string> words(std::string_view text) {
  std::set<std::string> result;
  while (!(text = ascii::trimBlanks(text)).empty()) {
    const std::string_view word = text.substr(0, text.find(' '));
    result.insert(ascii::upperCase(word));
    text.remove_prefix(word.size());
  }
  return result;
}

}  // namespace

ImapSession::ImapSession(int timeoutSeconds, bool plainTextAllowed)
    : connection_(timeoutSeconds), plainTextAllowed_(plainTextAllowed) {}

ImapSession::~ImapSession() { logout(); }

std::string ImapSession::nextTag() { return "G" + std::to_string(++tagNumber_); }

// What the server says of itself in any response: its capabilities, and a UIDVALIDITY that must not change while
// the folder is selected, since the UIDs the client holds would then name other messages.
void ImapSession::noteUntagged(const Response& response) {
  if (response.name == "EXISTS") {
    arrived_ = arrived_ || response.number > exists_;
    exists_ = response.number;
  }
  if (response.name == "EXPUNGE" && exists_ > 0) --exists_;
  if (response.name == "CAPABILITY") capabilities_ = {response.words.begin(), response.words.end()};
  if (response.status.code == "CAPABILITY") capabilities_ = words(response.status.codeArguments);
  if (response.status.code != "UIDVALIDITY") return;
  const auto validity = codeNumber(response.status);
  if (uidValidity_ == 0 && validity) uidValidity_ = *validity;
  else if (validity != uidValidity_) connection_.abandon();
}

void ImapSession::noteRefusal(const Response& tagged) {
  const StatusText& status = tagged.status;
  lastRefusal_.clear();
  if (status.status == Status::Ok) return;
  lastRefusal_ = status.status == Status::No ? "NO" : "BAD";
  if (!status.code.empty())
    lastRefusal_ += " [" + status.code + (status.codeArguments.empty() ? "" : " " + status.codeArguments) + "]";
  if (!status.text.empty()) lastRefusal_ += " " + status.text;
}

bool ImapSession::sendPieces(const std::string& tag, const std::vector<std::string>& pieces) {
  if (!connection_.send(tag + " " + pieces.front() + "\r\n")) return false;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    // A literal goes out only after the server's go-ahead; anything else ends the command here.
    const auto answer = reader_.read();
    if (!answer || answer->kind != Response::Continuation) return connection_.abandon();
    if (!connection_.send(pieces[i] + "\r\n")) return false;
  }
  return true;
}

std::optional<StatusText> ImapSession::completion(const std::string& tag,
                                                  const std::function<void(const Response&)>& untagged,
                                                  const imap::BodySink* body) {
  for (;;) {
    const auto response = reader_.read(body);
    if (!response || response->kind == Response::Continuation) break;
    noteUntagged(*response);
    if (connection_.broken()) break;
    if (response->kind == Response::Tagged) {
      if (response->tag != tag) break;
      noteRefusal(*response);
      return response->status;
    }
    if (untagged) untagged(*response);
  }
  connection_.abandon();
  return std::nullopt;
}

// A command of its own: what retrievals are still in flight is read first.
void ImapSession::settleRetrievals() {
  unasked_.clear();
  if (!batchTag_.empty()) finishBatch();
}

std::optional<StatusText> ImapSession::command(const std::string& text, const std::vector<std::string>& arguments,
                                               const std::function<void(const Response&)>& untagged) {
  settleRetrievals();
  const auto pieces = imap::commandWithArguments(text, arguments);
  const std::string tag = nextTag();
  if (!pieces || connection_.broken() || !sendPieces(tag, *pieces)) return std::nullopt;
  return completion(tag, untagged);
}

void ImapSession::readCapabilities() { command("CAPABILITY"); }

bool ImapSession::open(const std::string& server) {
  const auto address = parseServerAddress(server, 143);
  if (!address) return false;
  if (!connection_.open(*address, address->port == 993)) {
    logonProblem_ = connection_.tlsProblem();
    return false;
  }
  connected_ = true;
  const auto greeting = reader_.read();
  if (!greeting || greeting->kind != Response::Untagged ||
      (greeting->status.status != Status::Ok && greeting->status.status != Status::Preauth))
    return connection_.abandon();
  preauthenticated_ = greeting->status.status == Status::Preauth;
  noteUntagged(*greeting);
  if (capabilities_.empty()) readCapabilities();
  return !connection_.broken();
}

bool ImapSession::upgradeToTls() {
  if (!ok(command("STARTTLS"))) {
    logonProblem_ = "the server refused STARTTLS";
    return false;
  }
  if (!connection_.startTls()) {
    logonProblem_ = connection_.tlsProblem();
    return false;
  }
  capabilities_.clear();  // what the server offered before TLS no longer counts
  readCapabilities();
  return !connection_.broken();
}

bool ImapSession::secureEnough(bool plainTextAllowed, std::string_view noTlsProblem) {
  if (connection_.encrypted()) return true;
  if (offers("STARTTLS")) return upgradeToTls();
  if (!plainTextAllowed) {
    logonProblem_ = noTlsProblem;
    return false;
  }
  return true;
}

// A server that greets as logged on already has been told who we are some other way: taken only over TLS (or
// where plain text is allowed), since a man in the middle could greet so to keep the line unencrypted.
bool ImapSession::logon(const std::string& server, const std::string& account, const std::string& password) {
  if (connected_) return loggedOn();
  if (!open(server)) return false;
  if (preauthenticated_) {
    if (!connection_.encrypted() && !plainTextAllowed_) {
      logonProblem_ = "the server greeted as logged on already over a line without TLS";
      return false;
    }
    return loggedOn_ = true;
  }
  if (!secureEnough(plainTextAllowed_, "the server offers no TLS")) return false;
  if (offers("LOGINDISABLED")) {
    logonProblem_ = "the server takes no LOGIN here";
    return false;
  }
  passwordSentInPlainText_ = !connection_.encrypted();
  loggedOn_ = ok(command("LOGIN", {account, password}));
  if (loggedOn_) readCapabilities();  // those after the log-on count (MOVE, UIDPLUS)
  return loggedOn();
}

// The first line starts the command under a tag of its own; then continuation requests, or the tagged answer.
SaslReply ImapSession::saslStep(const std::string& line) {
  const bool first = line.rfind("AUTHENTICATE ", 0) == 0;
  if (first) saslTag_ = nextTag();
  if (!connection_.send((first ? saslTag_ + " " : std::string()) + line + "\r\n")) return {};
  for (;;) {
    const auto answer = reader_.read();
    if (!answer) return {};
    if (answer->kind == Response::Continuation) return {SaslReply::Challenge, answer->text};
    noteUntagged(*answer);
    if (answer->kind == Response::Untagged) continue;
    if (answer->tag != saslTag_) return {};
    noteRefusal(*answer);
    if (answer->status.status == Status::Ok) return {SaslReply::Accepted, {}};
    return {SaslReply::Refused, {}};
  }
}

bool ImapSession::logonWithXoauth2(const std::string& server, const std::string& response) {
  if (connected_) return loggedOn();
  if (!open(server) || !secureEnough(false, kTokenNeedsTls)) return false;
  const Xoauth2Line line{connection_.encrypted(), offers("AUTH=XOAUTH2"),
                         offers("SASL-IR") ? kLongestSaslIrCommand : 0, "AUTHENTICATE"};
  const auto outcome = xoauth2Exchange(line, response, [this](const std::string& text) { return saslStep(text); });
  if (!outcome.loggedOn && outcome.problem.empty()) connection_.abandon();
  logonProblem_ = outcome.problem;
  tokenRefused_ = outcome.tokenRefused;
  loggedOn_ = outcome.loggedOn;
  if (loggedOn_) readCapabilities();
  return loggedOn();
}

bool ImapSession::select(const std::string& folder, bool readOnly) {
  if (!loggedOn()) return false;
  uidValidity_ = 0;
  return ok(command(readOnly ? "EXAMINE" : "SELECT", {imap::mailboxName(folder)})) && uidValidity_ != 0 &&
         loggedOn();
}

// The server's "+" to IDLE, after what it reports before it.
bool ImapSession::idleGoAhead(const std::string& tag) {
  if (!connection_.send(tag + " IDLE\r\n")) return false;
  for (;;) {
    const auto response = reader_.read();
    if (!response || response->kind == Response::Tagged) return connection_.abandon();
    if (response->kind == Response::Continuation) return true;
    noteUntagged(*response);
  }
}

ImapSession::IdleEnd ImapSession::idle(int64_t mostMs) {
  if (!loggedOn() || !offers("IDLE")) return IdleEnd::Broken;
  settleRetrievals();
  arrived_ = false;
  const std::string tag = nextTag();
  if (!idleGoAhead(tag)) return IdleEnd::Broken;
  QElapsedTimer clock;
  clock.start();
  while (!arrived_ && clock.elapsed() < mostMs) {
    if (!connection_.waitForInput(static_cast<int>(std::min<int64_t>(mostMs - clock.elapsed(), 1000)))) {
      if (connection_.broken()) return IdleEnd::Broken;
      continue;
    }
    const auto response = reader_.read();
    if (!response || response->kind != Response::Untagged) return connection_.abandon(), IdleEnd::Broken;
    noteUntagged(*response);
    if (connection_.broken()) return IdleEnd::Broken;
  }
  if (!connection_.send("DONE\r\n") || !completion(tag, {})) return IdleEnd::Broken;
  return arrived_ ? IdleEnd::NewMail : IdleEnd::TimeUp;
}

std::optional<std::vector<uint32_t>> ImapSession::undeletedUids() {
  std::vector<uint32_t> uids;
  const auto status = command("UID SEARCH UNDELETED", {}, [&uids](const Response& response) {
    if (response.name == "SEARCH") uids.insert(uids.end(), response.numbers.begin(), response.numbers.end());
  });
  if (!ok(status)) return std::nullopt;
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

// The batches go out in a window, so that a distant server is not waited for between them; their answers may
// come in any order, since each FETCH names its UID.
bool ImapSession::headerBlocks(const std::vector<uint32_t>& uids, bool withHeaders,
                               const std::function<void(const Entry& entry, const std::string& block)>& take) {
  if (!loggedOn()) return false;
  settleRetrievals();
  const std::string items = withHeaders ? " (UID RFC822.SIZE BODY.PEEK[HEADER])\r\n" : " (UID RFC822.SIZE)\r\n";
  std::set<std::string> open;  // the tags of the batches whose answers are not complete
  std::size_t sent = 0;
  const auto sendBatches = [&] {
    for (; sent < uids.size() && open.size() < kHeaderWindow; sent += kHeaderBatch) {
      const auto first = uids.begin() + static_cast<long>(sent);
      const std::vector<uint32_t> batch(first, first + static_cast<long>(std::min(kHeaderBatch, uids.size() - sent)));
      const std::string tag = nextTag();
      connection_.queue(tag + " UID FETCH " + imap::uidSet(batch) + items);
      open.insert(tag);
    }
    return connection_.flush();
  };
  if (!sendBatches()) return false;
  while (!open.empty()) {
    const auto response = reader_.read();
    if (response) noteUntagged(*response);
    if (!response || connection_.broken() || response->kind == Response::Continuation ||
        (response->kind == Response::Tagged && !open.erase(response->tag)))
      return connection_.abandon();
    if (response->kind == Response::Tagged && !sendBatches()) return false;  // a NO leaves out what vanished
    const imap::FetchData& fetch = response->fetch;
    if (response->name != "FETCH" || !fetch.uid || !fetch.size || (withHeaders && !fetch.header)) continue;
    take({*fetch.uid, static_cast<int32_t>(std::min<uint64_t>(*fetch.size, INT32_MAX))}, fetch.header.value_or(""));
  }
  return loggedOn();
}

void ImapSession::planRetrievals(const std::vector<Entry>& entries) { unasked_.assign(entries.begin(), entries.end()); }

// The next planned messages in ascending UIDs, the order in which the server answers, as one UID FETCH; only once
// the answer to the one before is complete.
void ImapSession::sendBatch() {
  if (!batch_.empty() || unasked_.empty() || (!batchTag_.empty() && !finishBatch())) return;
  std::vector<uint32_t> uids;
  while (!unasked_.empty() && batch_.size() < kBodyBatch && (uids.empty() || unasked_.front().uid > uids.back())) {
    uids.push_back(unasked_.front().uid);
    batch_.push_back(unasked_.front());
    unasked_.pop_front();
  }
  batchTag_ = nextTag();
  connection_.send(batchTag_ + " UID FETCH " + imap::uidSet(uids) + " (UID BODY.PEEK[])\r\n");
}

const ImapSession::Entry* ImapSession::inBatch(uint32_t uid) const {
  for (const Entry& entry : batch_)
    if (entry.uid == uid) return &entry;
  return nullptr;
}

// Reads the rest of the batch's answer: bodies of messages still owed are dropped; any other body, or one that
// comes twice, is no answer to what was asked, and breaks the session.
bool ImapSession::finishBatch() {
  std::set<uint32_t> owed;
  for (const Entry& entry : batch_) owed.insert(entry.uid);
  batch_.clear();
  early_.clear();
  const imap::BodySink drop{[](const imap::FetchData&, uint64_t size) -> imap::BodyTake {
    if (size > answerLimitFor(INT32_MAX)) return {};
    return [](std::string_view) {};
  }};
  const auto status = completion(batchTag_, [&](const Response& response) {
    if (response.name == "FETCH" && response.fetch.body && !owed.erase(response.fetch.uid.value_or(0)))
      connection_.abandon();
  }, &drop);
  batchTag_.clear();
  return status.has_value() && loggedOn();
}

// The body of `next` from the batch's answer, streamed to `take`. A body that comes ahead of its turn (the message
// before it is gone), or whose UID the server names only after it, is held until it is known; the UID of a
// streamed one is checked when its response is complete, and a body of a message not asked for breaks the session:
// the caller then throws away what it was given.
Transfer ImapSession::awaitBody(const Entry& next, const std::function<void(std::string_view)>& take) {
  bool streamed = false, tooLong = false;
  std::vector<std::string> held;
  const imap::BodySink sink{[&](const imap::FetchData& sofar, uint64_t size) -> imap::BodyTake {
    const uint32_t uid = sofar.uid.value_or(0);
    const Entry* entry = uid == next.uid ? &next : uid == 0 ? &next : inBatch(uid);
    if (!entry || (uid != 0 && early_.count(uid))) return {};
    if (size > answerLimitFor(entry->size)) {
      tooLong = true;
      return {};
    }
    if (uid == next.uid) {
      streamed = true;
      return take;
    }
    held.clear();
    return [&held](std::string_view piece) { held.emplace_back(piece); };
  }};
  for (;;) {
    const auto response = reader_.read(&sink);
    if (response) noteUntagged(*response);
    if (!response || connection_.broken() || response->kind == Response::Continuation ||
        (response->kind == Response::Tagged && response->tag != batchTag_)) {
      connection_.abandon();
      return tooLong ? Transfer::TooLong : Transfer::Broken;
    }
    if (response->kind == Response::Tagged) {
      batchTag_.clear();  // complete without a body of `next`: it is gone
      return Transfer::Refused;
    }
    if (response->name != "FETCH" || !response->fetch.body) continue;
    const uint32_t uid = response->fetch.uid.value_or(0);
    if (streamed || uid == next.uid) {
      if (uid != next.uid) return connection_.abandon(), Transfer::Broken;
      for (const std::string& piece : held) take(piece);
      return Transfer::Done;
    }
    if (!inBatch(uid) || early_.count(uid)) return connection_.abandon(), Transfer::Broken;
    early_[uid] = std::move(held);
  }
}

Transfer ImapSession::retrieveNext(const std::function<void(std::string_view)>& take) {
  if (!loggedOn()) return Transfer::Broken;
  sendBatch();
  if (batch_.empty()) return Transfer::Broken;
  const Entry next = batch_.front();
  batch_.pop_front();
  if (const auto early = early_.find(next.uid); early != early_.end()) {
    for (const std::string& piece : early->second) take(piece);
    early_.erase(early);
    return Transfer::Done;
  }
  if (batchTag_.empty()) return Transfer::Refused;  // the batch's answer is complete and held no body of it
  return awaitBody(next, take);
}

std::optional<StatusText> ImapSession::withCreatedFolder(const std::string& text, const std::string& folder) {
  const std::string name = imap::mailboxName(folder);
  auto status = command(text, {name});
  if (status && status->status == Status::No && status->code == "TRYCREATE" && ok(command("CREATE", {name})))
    status = command(text, {name});
  return status;
}

ImapSession::Removal ImapSession::expunge(const std::string& set, int count) {
  if (!offers("UIDPLUS"))
    return {count, "the server offers no UID EXPUNGE (UIDPLUS), and a plain EXPUNGE would also remove what other "
                   "mail programs marked deleted"};
  if (!ok(command("UID STORE " + set + " +FLAGS.SILENT (\\Deleted)")))
    return {count, "the server refused to mark them deleted"};
  if (ok(command("UID EXPUNGE " + set))) return {};
  command("UID STORE " + set + " -FLAGS.SILENT (\\Deleted)");  // so that no other client removes them unasked
  return {count, "the server refused UID EXPUNGE"};
}

ImapSession::Removal ImapSession::moveTo(const std::string& set, const std::string& folder, int count) {
  if (ok(withCreatedFolder("UID MOVE " + set, folder))) return {};
  return {count, "the server refused to move them to " + folder};
}

// Without UIDPLUS a copy could not be followed by the removal of just these messages: nothing is copied then.
ImapSession::Removal ImapSession::copyTo(const std::string& set, const std::string& folder) {
  if (!offers("UIDPLUS")) return {0, {}};
  if (!ok(withCreatedFolder("UID COPY " + set, folder))) return {0, "the server refused to copy them to " + folder};
  return {};
}

ImapSession::Removal ImapSession::remove(const std::vector<uint32_t>& uids, const std::string& junkFolder) {
  const int count = static_cast<int>(uids.size());
  if (uids.empty()) return {};
  if (!loggedOn()) return {count, "the IMAP session broke"};
  const std::string set = imap::uidSet(uids);
  Removal removal;
  if (!junkFolder.empty() && offers("MOVE")) {
    removal = moveTo(set, junkFolder, count);
  } else {
    if (!junkFolder.empty()) removal = copyTo(set, junkFolder);
    if (removal.problem.empty()) removal = expunge(set, count);
    else removal.refused = count;
  }
  if (!loggedOn()) return {count, "the IMAP session broke"};
  return removal;
}

void ImapSession::logout() {
  if (!ended_ && connected_ && !connection_.broken()) command("LOGOUT");
  ended_ = true;
  connection_.close();
}

void ImapSession::drop() {
  ended_ = true;
  connection_.close();
}

}  // namespace grelvane
