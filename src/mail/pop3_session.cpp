#include "mail/pop3_session.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "base/ascii_text.h"
#include "mail/protocol_text.h"
#include "mail/xoauth2.h"

namespace grelvane {
namespace {

// TOP commands in flight at once when pipelining: enough to keep a line of 20 ms round trip busy, and at about
// 13 bytes a command (52 KB) below what the socket buffers hold; the answers are read as they come.
constexpr std::size_t kPipelineWindow = 4000;
// RETR commands in flight at once, and the listed bytes their answers may bring: a line of 20 ms round trip stays
// busy, while what the server has sent ahead of the reader stays small.
constexpr std::size_t kRetrieveWindow = 1000;
constexpr std::size_t kRetrieveWindowBytes = 256 * 1024;
// While the header blocks still come in, each spam message's RETR queues behind the TOP commands in flight. So that
// it follows its TOP closely and the writers are kept busy as the server lists, the TOP window shrinks as the spam
// seen so far asks for more: the TOP commands ahead of a RETR bring about a RETR window of spam bytes behind them,
// and a listing of ham soon has the whole window. The commands go out in batches.
constexpr std::size_t kListingRetrieveBytes = 512 * 1024;
constexpr std::size_t kListingLeastWindow = 256;
constexpr std::size_t kListingBatch = 16;
// A UIDL, LIST or CAPA answer; a million messages fit.
constexpr std::size_t kListingLimit = 64 * 1024 * 1024;
// RFC 2449: a command line is at most 255 octets and the first line of an answer at most 512, CR LF included.
constexpr std::size_t kLongestCommandLine = 255;
constexpr std::size_t kLongestStatusLine = 512;

bool fitsCommandLine(std::string_view command) { return command.size() + 2 <= kLongestCommandLine; }

// The response code of a status line ("-ERR [IN-USE] locked" gives "IN-USE"), upper-cased; RFC 2449 codes are
// hierarchical ("SYS/TEMP"), and only the first part is read here.
std::string responseCode(std::string_view status) {
  const std::size_t open = status.find(' ');
  if (open == std::string_view::npos || open + 1 >= status.size() || status[open + 1] != '[') return {};
  const std::string_view code = status.substr(open + 2);
  return ascii::upperCase(code.substr(0, std::min(code.find(']'), code.find('/'))));
}

bool isTerminator(std::string_view line) { return line == ".\r\n" || line == ".\n"; }

// A field of decimal digits and nothing else ("1x" is no number).
std::optional<uint64_t> wholeNumber(std::string_view field) {
  uint64_t value = 0;
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  if (field.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

using NumberedLines = std::vector<std::pair<int, std::string>>;

// The "n rest" lines of UIDL and LIST in their order; empty when a line has no whole message number or no rest,
// or a number comes twice.
std::optional<NumberedLines> numberedLines(const std::vector<std::string>& lines) {
  NumberedLines result;
  std::set<int> seen;
  for (const std::string& line : lines) {
    const std::string_view text = ascii::withoutLineEnd(line);
    const std::size_t space = text.find(' ');
    const auto number = wholeNumber(text.substr(0, space));
    if (space == std::string_view::npos || !number || *number == 0 || *number > INT32_MAX) return std::nullopt;
    const std::string_view rest = ascii::trimWhitespace(text.substr(space + 1));
    if (rest.empty() || !seen.insert(static_cast<int>(*number)).second) return std::nullopt;
    result.emplace_back(static_cast<int>(*number), std::string(rest));
  }
  return result;
}

// The part of the retrieve window's byte budget that one message takes.
std::size_t windowShare(int32_t listedSize) { return static_cast<std::size_t>(std::max(listedSize, 0)) + 64; }

}  // namespace

std::size_t answerLimitFor(int32_t listedSize) {
  constexpr std::size_t kMargin = 64 * 1024;
  constexpr std::size_t kHardLimit = 256 * 1024 * 1024;
  return std::min(2 * static_cast<std::size_t>(std::max(listedSize, 0)) + kMargin, kHardLimit);
}

Pop3Session::Pop3Session(int timeoutSeconds, bool pipeliningAllowed, bool plainTextAllowed)
    : connection_(timeoutSeconds), pipeliningAllowed_(pipeliningAllowed), plainTextAllowed_(plainTextAllowed) {}

Pop3Session::~Pop3Session() { quit(); }

bool Pop3Session::readStatus() {
  lastRefusal_.clear();
  const auto line = connection_.readLine();
  if (!line) return false;
  if (line->size() > kLongestStatusLine) {
    if (!loggedOn_) logonProblem_ = "the server sent an answer line longer than POP3 allows (512 bytes)";
    return connection_.abandon();
  }
  if (line->rfind("+OK", 0) == 0) return true;
  if (line->rfind("-ERR", 0) == 0) lastRefusal_ = ascii::withoutLineEnd(*line);
  // Anything but -ERR is not POP3: nothing more that the peer says can be trusted.
  if (line->rfind("-ERR", 0) != 0) connection_.abandon();
  return false;
}

// A command of its own, answered before anything else is sent: what a run still has in flight is read first.
// Sends what is due and reads every answer still outstanding; planned retrievals not yet asked are given up.
void Pop3Session::readAllAnswers() {
  unasked_.clear();
  sendDue();
  while (!inFlight_.empty() && !connection_.broken()) {
    readAnswersUntilRetrieval();
    if (inFlight_.empty()) break;
    retrieveNext([](std::string_view) {});
  }
}

bool Pop3Session::command(const std::string& line) {
  readAllAnswers();
  // A longer line is never sent: a server may cut it and take the rest for a command of its own.
  return fitsCommandLine(line) && connection_.send(line + "\r\n") && readStatus();
}

// The lines of a multi-line answer up to its "." line, dot-unstuffed, each with its line end.
Transfer Pop3Session::readMultiLine(const LineSink& take, std::size_t answerLimit) {
  std::size_t received = 0;
  for (;;) {
    const auto line = connection_.readLine();
    if (!line) return Transfer::Broken;
    if (isTerminator(*line)) return Transfer::Done;
    const std::string_view text = line->front() == '.' ? line->substr(1) : *line;
    received += text.size();
    if (received > answerLimit) {
      connection_.abandon();
      return Transfer::TooLong;
    }
    take(text);
  }
}

bool Pop3Session::readMultiLineLines(std::vector<std::string>& lines) {
  return readMultiLine([&](std::string_view line) { lines.emplace_back(line); }, kListingLimit) == Transfer::Done;
}

Transfer Pop3Session::readAnswer(const LineSink& take, std::size_t answerLimit) {
  if (readStatus()) return readMultiLine(take, answerLimit);
  return connection_.broken() ? Transfer::Broken : Transfer::Refused;
}

void Pop3Session::readCapabilities() {
  capabilities_.clear();
  saslMechanisms_.clear();
  std::vector<std::string> lines;
  if (!command("CAPA") || !readMultiLineLines(lines)) return;
  for (const std::string& line : lines) {
    const std::string name = ascii::upperCase(firstWord(line));
    capabilities_.insert(name);
    if (name == "SASL") saslMechanisms_ = offeredMechanisms(line);
    const std::string_view argument = firstWord(ascii::trimWhitespace(line).substr(name.size()));
    if (name == "LOGIN-DELAY" && wholeNumber(argument)) loginDelay_ = argument;
    if (name == "EXPIRE" && (wholeNumber(argument) || ascii::equalsIgnoringCase(argument, "NEVER")))
      expire_ = wholeNumber(argument) ? std::to_string(*wholeNumber(argument)) : "NEVER";
  }
}

// A server may offer more once the user is known (RFC 2449, CAPA): PIPELINING, or UTF8, which is then asked for
// at once. A server whose CAPA fails now keeps what it offered before.
void Pop3Session::readCapabilitiesAfterLogon() {
  const auto before = capabilities_;
  readCapabilities();
  if (capabilities_.empty() && !connection_.broken()) capabilities_ = before;
  askForUtf8();
}

bool Pop3Session::upgradeToTls() {
  if (!command("STLS")) {
    logonProblem_ = "the server refused STLS";
    return false;
  }
  if (!connection_.startTls()) {
    logonProblem_ = connection_.tlsProblem();
    return false;
  }
  // What the server offered before TLS no longer counts.
  loginDelay_.clear();
  expire_.clear();
  readCapabilities();
  return !connection_.broken();
}

// A server that offers no STLS (or whose CAPA a man in the middle removed) gets no secret unless plain text is
// allowed.
bool Pop3Session::secureEnough(bool plainTextAllowed, std::string_view noTlsProblem) {
  if (connection_.encrypted()) return true;
  if (capabilities_.count("STLS")) return upgradeToTls();
  if (!plainTextAllowed) {
    logonProblem_ = noTlsProblem;
    return false;
  }
  return true;
}

// Connects, reads the greeting and the capabilities.
bool Pop3Session::open(const std::string& server) {
  const auto address = parseServerAddress(server, 110);
  if (!address) return false;
  if (!connection_.open(*address, address->port == 995)) {
    logonProblem_ = connection_.tlsProblem();
    return false;
  }
  connected_ = true;
  if (!readStatus()) return false;
  readCapabilities();
  return true;
}

// A server that speaks UTF-8 may show a client that did not ask for it a stand-in in place of each message with
// 8-bit headers. UTF8 goes before the log-on and after STLS (RFC 6856), so only what CAPA offered over TLS counts.
bool Pop3Session::askForUtf8() {
  if (capabilities_.count("UTF8") && !utf8Asked_) {
    utf8Asked_ = true;
    command("UTF8");  // refused: the messages come as the server shows them
  }
  return !connection_.broken();
}

// What a refused log-on's response code (RFC 2449) tells the user; empty for a refusal without one of them.
std::string Pop3Session::refusalExplained() const {
  const std::string code = responseCode(lastRefusal_);
  if (code == "IN-USE")
    return "the server says the mailbox is in use ([IN-USE]): another mail program or session has it open";
  if (code != "LOGIN-DELAY") return {};
  return "the server refused the log-on as too soon after the last one ([LOGIN-DELAY])" +
         (loginDelay_.empty() ? std::string() : "; it allows one every " + loginDelay_ + " seconds");
}

// The account and the password go as they are, in UTF-8 where they hold more than ASCII: a server that takes
// UTF-8 names and passwords prepares them itself (SASLprep, RFC 6856); only APOP, which is not used, would need
// the client to. A line too long for POP3 is never sent.
bool Pop3Session::logon(const std::string& server, const std::string& account, const std::string& password) {
  if (connected_) return loggedOn();
  if (!isSafeArgument(account) || !isSafeArgument(password)) return false;
  if (!fitsCommandLine("USER " + account) || !fitsCommandLine("PASS " + password)) {
    logonProblem_ = std::string(fitsCommandLine("USER " + account) ? "the password" : "the account name") +
                    " is too long for a POP3 command (248 bytes at most), so nothing was sent";
    return false;
  }
  if (!open(server) || !secureEnough(plainTextAllowed_, "the server offers no TLS") || !askForUtf8() ||
      !command("USER " + account)) {
    if (logonProblem_.empty()) logonProblem_ = refusalExplained();
    return false;
  }
  passwordSentInPlainText_ = !connection_.encrypted();
  loggedOn_ = command("PASS " + password);
  if (loggedOn_) readCapabilitiesAfterLogon();
  else if (logonProblem_.empty()) logonProblem_ = refusalExplained();
  return loggedOn();
}

// "+OK", "-ERR", or a "+" line with a challenge: anything else is no POP3.
SaslReply Pop3Session::saslStep(const std::string& line) {
  if (!connection_.send(line + "\r\n")) return {};
  const auto answer = connection_.readLine();
  if (!answer) return {};
  if (answer->rfind("+OK", 0) == 0) return {SaslReply::Accepted, {}};
  if (answer->rfind("-ERR", 0) == 0) return {SaslReply::Refused, {}};
  if (answer->front() == '+') return {SaslReply::Challenge, std::string(ascii::trimWhitespace(answer->substr(1)))};
  return {};
}

bool Pop3Session::logonWithXoauth2(const std::string& server, const std::string& response) {
  if (connected_) return loggedOn();
  if (!open(server) || !secureEnough(false, kTokenNeedsTls) || !askForUtf8()) return false;
  const Xoauth2Line line{connection_.encrypted(), saslMechanisms_.count("XOAUTH2") > 0, kLongestCommandLine};
  const auto outcome = xoauth2Exchange(line, response, [this](const std::string& text) { return saslStep(text); });
  if (!outcome.loggedOn && outcome.problem.empty()) connection_.abandon();
  logonProblem_ = outcome.problem;
  tokenRefused_ = outcome.tokenRefused;
  loggedOn_ = outcome.loggedOn;
  if (loggedOn_) readCapabilitiesAfterLogon();
  return loggedOn();
}

std::optional<std::vector<Pop3Session::Entry>> Pop3Session::index() {
  std::vector<std::string> uidlLines, listLines;
  if (!loggedOn() || !command("UIDL") || !readMultiLineLines(uidlLines) || !command("LIST") ||
      !readMultiLineLines(listLines))
    return std::nullopt;
  const auto uidls = numberedLines(uidlLines);
  const auto sizes = numberedLines(listLines);
  // Both answers must name the same messages, each once.
  if (!uidls || !sizes || uidls->size() != sizes->size()) return std::nullopt;
  const std::map<int, std::string> uidlOf(uidls->begin(), uidls->end());
  std::vector<Entry> entries;
  entries.reserve(sizes->size());
  for (const auto& [number, sizeField] : *sizes) {
    const auto size = wholeNumber(firstWord(sizeField));
    const auto uidl = uidlOf.find(number);
    if (!size || uidl == uidlOf.end()) return std::nullopt;
    entries.push_back({number, static_cast<int32_t>(std::min<uint64_t>(*size, INT32_MAX)), uidl->second});
  }
  return entries;
}

bool Pop3Session::headerBlocks(const std::vector<Entry>& entries,
                               const std::function<void(std::size_t index, const std::string& block)>& take) {
  if (!loggedOn()) return false;
  const std::size_t window = pipelining() ? kPipelineWindow : 1;
  std::size_t sent = 0, received = 0;
  bool refused = false;
  std::string block;
  while (received < entries.size()) {
    // Top the window up in batches, and read while the server answers, so neither side's buffers fill.
    if (!refused && sent < entries.size() && sent - received <= window / 2) {
      std::string commands;
      for (; sent < entries.size() && sent - received < window; ++sent)
        commands += "TOP " + std::to_string(entries[sent].number) + " 0\r\n";
      connection_.queue(commands);
      if (!connection_.flush()) return false;
    }
    block.clear();
    const Transfer end =
        readAnswer([&](std::string_view line) { block.append(line); }, answerLimitFor(entries[received].size));
    if (end == Transfer::Broken || end == Transfer::TooLong) return false;
    refused = refused || end == Transfer::Refused;  // read the answers still in flight, so the session stays usable
    if (!refused) take(received, block);
    ++received;
    if (refused && received == sent) return false;
  }
  return true;
}

// TOP and RETR answers are read in the order sent; the window is topped up once half of it is answered, or once a
// batch of retrievals is due, so that the commands go out in batches.
bool Pop3Session::headerBlocksRetrieving(const std::vector<Entry>& entries,
                                         const std::function<bool(std::size_t index, const std::string& block)>& take,
                                         const std::function<void(int number, const AnswerRead& read)>& retrieved) {
  if (!loggedOn() || !pipelining()) return false;
  unasked_.clear();
  listing_ = true;
  headerBlocksInFlight_ = headerBlocksRead_ = bytesAskedInListing_ = 0;
  std::size_t sent = 0, received = 0;
  std::string block;
  while (received < entries.size() || !unasked_.empty() || retrievalsInFlight_ > 0) {
    if (listingWantsTopUp(sent < entries.size())) {
      queueDue();
      if (sent < entries.size()) queueHeaderBlocks(entries, sent);
      if (!connection_.flush()) break;
    }
    // What a broken line still holds in its buffer belongs to no answer.
    if (inFlight_.empty() || connection_.broken()) break;
    const InFlight next = inFlight_.front();
    inFlight_.pop_front();
    if (next.asked == Asked::Deletion) {
      readDeletionAnswer(next.number);
    } else if (next.asked == Asked::Retrieval) {
      readRetrievalInListing(next, retrieved);
    } else {
      --headerBlocksInFlight_;
      block.clear();
      const auto keep = [&block](std::string_view line) { block.append(line); };
      if (readAnswer(keep, answerLimitFor(next.listedSize)) != Transfer::Done) break;
      if (take(received, block)) {
        unasked_.push_back({next.number, next.listedSize, {}});
        bytesAskedInListing_ += windowShare(next.listedSize);
      }
      ++received;
      ++headerBlocksRead_;
    }
  }
  listing_ = false;
  const bool listed = received == entries.size();
  // A listing cut short ends the session here: no QUIT may commit the deletions sent with it.
  if (!listed) connection_.abandon();
  else endRetrievalsLeft(retrieved);
  return listed;
}

// After the last header block the line broke: each retrieval still due comes to nothing, in its turn.
void Pop3Session::endRetrievalsLeft(const std::function<void(int number, const AnswerRead& read)>& retrieved) {
  std::vector<int> left;
  for (const InFlight& asked : inFlight_)
    if (asked.asked == Asked::Retrieval) left.push_back(asked.number);
  for (const Entry& entry : unasked_) left.push_back(entry.number);
  std::erase_if(inFlight_, [](const InFlight& asked) { return asked.asked == Asked::Retrieval; });
  unasked_.clear();
  retrievalsInFlight_ = 0;
  bytesInFlight_ = 0;
  for (const int number : left) retrieved(number, [](const LineSink&) { return Transfer::Broken; });
}

void Pop3Session::queueHeaderBlocks(const std::vector<Entry>& entries, std::size_t& sent) {
  std::string commands;
  for (const std::size_t window = listingWindow(); sent < entries.size() && headerBlocksInFlight_ < window;
       ++sent, ++headerBlocksInFlight_) {
    commands += "TOP " + std::to_string(entries[sent].number) + " 0\r\n";
    inFlight_.push_back({entries[sent].number, entries[sent].size, Asked::HeaderBlock});
  }
  connection_.queue(commands);
}

std::size_t Pop3Session::listingWindow() const {
  if (headerBlocksRead_ == 0) return kListingLeastWindow;  // until the first header blocks tell
  const std::size_t spamPerHeaderBlock = bytesAskedInListing_ / headerBlocksRead_;
  if (spamPerHeaderBlock == 0) return kPipelineWindow;
  return std::clamp(kListingRetrieveBytes / spamPerHeaderBlock, kListingLeastWindow, kPipelineWindow);
}

bool Pop3Session::listingWantsTopUp(bool headerBlocksDue) const {
  if (inFlight_.empty() || (headerBlocksDue && headerBlocksInFlight_ <= listingWindow() / 2)) return true;
  // A batch of retrievals, or any once few header blocks are left ahead of them.
  const bool retrievalsDue = unasked_.size() >= kListingBatch || headerBlocksInFlight_ <= kListingBatch;
  return !unasked_.empty() && retrievalsDue && mayAskNext();
}

// The read handed over reads the answer once; one left unused is read past, so the next answer is read in turn.
void Pop3Session::readRetrievalInListing(const InFlight& next,
                                         const std::function<void(int number, const AnswerRead& read)>& retrieved) {
  --retrievalsInFlight_;
  bytesInFlight_ -= windowShare(next.listedSize);
  bool read = false;
  const AnswerRead readOnce = [&](const LineSink& take) {
    if (read || connection_.broken()) return Transfer::Broken;
    read = true;
    const Transfer end = readAnswer(take, answerLimitFor(next.listedSize));
    if (end == Transfer::Refused) retrieved_.erase(next.number);  // nothing was sent
    return end;
  };
  retrieved(next.number, readOnce);
  if (!read) readOnce([](std::string_view) {});
}

Transfer Pop3Session::retrieve(const Entry& entry, const LineSink& take) {
  if (!loggedOn()) return connection_.broken() ? Transfer::Broken : Transfer::Refused;
  retrieved_.insert(entry.number);
  if (!command("RETR " + std::to_string(entry.number))) {
    if (connection_.broken()) return Transfer::Broken;
    retrieved_.erase(entry.number);  // refused: nothing was sent
    return Transfer::Refused;
  }
  return readMultiLine(take, answerLimitFor(entry.size));
}

bool Pop3Session::markDeleted(int number) {
  if (!loggedOn()) return false;
  markedForDeletion_.insert(number);
  if (command("DELE " + std::to_string(number))) return true;
  markedForDeletion_.erase(number);
  return false;
}

bool Pop3Session::pipelining() const { return pipeliningAllowed_ && capabilities_.count("PIPELINING"); }

void Pop3Session::planRetrievals(const std::vector<Entry>& entries) {
  unasked_.assign(entries.begin(), entries.end());
}

// Without pipelining one command at a time; with it, a window bounded in commands and in the listed bytes of
// their answers.
bool Pop3Session::mayAskNext() const {
  if (unasked_.empty()) return false;
  if (!pipelining()) return inFlight_.empty();
  if (retrievalsInFlight_ == 0) return true;
  if (listing_)
    return retrievalsInFlight_ < kRetrieveWindow &&
           bytesInFlight_ + windowShare(unasked_.front().size) <= kListingRetrieveBytes;
  return retrievalsInFlight_ < kRetrieveWindow &&
         bytesInFlight_ + windowShare(unasked_.front().size) <= kRetrieveWindowBytes;
}

// Deletions first: they were marked before any retrieval that is still unasked.
void Pop3Session::sendDue() {
  if (queueDue()) connection_.flush();
}

// Queues the due commands without sending them; false when there were none.
bool Pop3Session::queueDue() {
  std::string commands;
  for (const int number : unsentDeletions_) {
    commands += "DELE " + std::to_string(number) + "\r\n";
    inFlight_.push_back({number, 0, Asked::Deletion});
  }
  unsentDeletions_.clear();
  for (; mayAskNext(); unasked_.pop_front()) {
    const Entry& next = unasked_.front();
    commands += "RETR " + std::to_string(next.number) + "\r\n";
    inFlight_.push_back({next.number, next.size, Asked::Retrieval});
    retrieved_.insert(next.number);
    ++retrievalsInFlight_;
    bytesInFlight_ += windowShare(next.size);
  }
  if (commands.empty()) return false;
  connection_.queue(commands);
  return true;
}

// A refused DELE leaves its message on the server, and so no longer marked.
void Pop3Session::readDeletionAnswer(int number) {
  if (readStatus() || connection_.broken()) return;
  ++refusedDeletions_;
  markedForDeletion_.erase(number);
}

void Pop3Session::readAnswersUntilRetrieval() {
  while (!inFlight_.empty() && inFlight_.front().asked == Asked::Deletion) {
    const int number = inFlight_.front().number;
    inFlight_.pop_front();
    readDeletionAnswer(number);
  }
}

// With pipelining the window is topped up once half of it is answered, so the commands go out in batches rather
// than a write of their own after each answer, and the server always has the other half to work on.
bool Pop3Session::windowWantsTopUp() const {
  if (!pipelining() || retrievalsInFlight_ == 0) return true;
  return retrievalsInFlight_ <= kRetrieveWindow / 2 && bytesInFlight_ <= kRetrieveWindowBytes / 2;
}

Transfer Pop3Session::retrieveNext(const LineSink& take) {
  if (!loggedOn()) return Transfer::Broken;
  if (windowWantsTopUp()) sendDue();
  readAnswersUntilRetrieval();
  if (inFlight_.empty() || !loggedOn()) return Transfer::Broken;
  const InFlight next = inFlight_.front();
  inFlight_.pop_front();
  --retrievalsInFlight_;
  bytesInFlight_ -= windowShare(next.listedSize);
  const Transfer end = readAnswer(take, answerLimitFor(next.listedSize));
  if (end == Transfer::Refused) retrieved_.erase(next.number);  // nothing was sent
  return end;
}

void Pop3Session::markDeletedInTurn(int number) {
  unsentDeletions_.push_back(number);
  markedForDeletion_.insert(number);
  if (pipelining()) return;
  sendDue();
  readAnswersUntilRetrieval();
}

int64_t Pop3Session::loginDelaySeconds() const {
  const auto seconds = wholeNumber(loginDelay_);
  return seconds ? static_cast<int64_t>(std::min<uint64_t>(*seconds, INT32_MAX)) : 0;
}

// RFC 2449: with EXPIRE 0 the server may take each message that was downloaded (RETR) as deleted once the session
// enters the UPDATE state, which only QUIT does. TOP shows part of a message and is no download.
bool Pop3Session::expiryTakesWhatStays() const {
  return expiresRetrieved() && !std::includes(markedForDeletion_.begin(), markedForDeletion_.end(),
                                              retrieved_.begin(), retrieved_.end());
}

PopEnding Pop3Session::quit() {
  if (!ended_ && connected_ && !connection_.broken()) {
    readAllAnswers();  // a refused DELE still due leaves its retrieved message to the expiry
    keptRetrieved_ = !connection_.broken() && expiryTakesWhatStays();
    if (!keptRetrieved_ && !connection_.broken()) quitAccepted_ = command("QUIT");
  }
  ended_ = true;
  connection_.close();
  return {quitAccepted_, refusedDeletions_, {}, keptRetrieved_};
}

void Pop3Session::drop() {
  ended_ = true;
  connection_.close();
}

}  // namespace grelvane
