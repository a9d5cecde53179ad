#include "mail/pop3_session.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "base/ascii_text.h"
#include "mail/protocol_text.h"

namespace grelvane {
namespace {

// TOP commands in flight at once when pipelining: enough to keep a line of 20 ms round trip busy, and at about
// 13 bytes a command (52 KB) below what the socket buffers hold; the answers are read as they come.
constexpr std::size_t kPipelineWindow = 4000;

bool isTerminator(std::string_view line) { return line == ".\r\n" || line == ".\n"; }

// "n value" lines of UIDL and LIST.
std::optional<std::pair<int, std::string>> numberedLine(const std::string& line) {
  const std::string_view text = ascii::withoutLineEnd(line);
  const std::size_t space = text.find(' ');
  int number = 0;
  if (space == std::string_view::npos ||
      std::from_chars(text.data(), text.data() + space, number).ec != std::errc() || number <= 0)
    return std::nullopt;
  return std::make_pair(number, std::string(ascii::trimWhitespace(text.substr(space + 1))));
}

}  // namespace

Pop3Session::Pop3Session(int timeoutSeconds, bool pipeliningAllowed, bool plainTextAllowed)
    : connection_(timeoutSeconds), pipeliningAllowed_(pipeliningAllowed), plainTextAllowed_(plainTextAllowed) {}

Pop3Session::~Pop3Session() {
  if (connected_ && !connection_.broken()) command("QUIT");
  connection_.close();
}

bool Pop3Session::readStatus() {
  const auto line = connection_.readLine();
  if (!line) return false;
  if (line->rfind("+OK", 0) == 0) return true;
  // Anything but -ERR is not POP3: nothing more that the peer says can be trusted.
  if (line->rfind("-ERR", 0) != 0) connection_.abandon();
  return false;
}

bool Pop3Session::command(const std::string& line) {
  return connection_.send(line + "\r\n") && readStatus();
}

// The lines of a multi-line answer up to its "." line, dot-unstuffed, each with its line end.
bool Pop3Session::readMultiLine(const std::function<void(std::string_view)>& takeLine) {
  for (;;) {
    const auto line = connection_.readLine();
    if (!line) return false;
    if (isTerminator(*line)) return true;
    takeLine(line->front() == '.' ? line->substr(1) : *line);
  }
}

bool Pop3Session::readMultiLine(std::string& body) {
  return readMultiLine([&](std::string_view line) { body.append(line); });
}

bool Pop3Session::readMultiLineLines(std::vector<std::string>& lines) {
  return readMultiLine([&](std::string_view line) { lines.emplace_back(line); });
}

void Pop3Session::readCapabilities() {
  capabilities_.clear();
  std::vector<std::string> lines;
  if (!command("CAPA") || !readMultiLineLines(lines)) return;
  for (const std::string& line : lines) capabilities_.insert(ascii::upperCase(firstWord(line)));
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
  readCapabilities();  // what the server offered before TLS no longer counts
  return !connection_.broken();
}

// A server that offers no STLS (or whose CAPA a man in the middle removed) gets no password unless plain text is
// allowed.
bool Pop3Session::secureEnoughForPassword() {
  if (connection_.encrypted()) return true;
  if (capabilities_.count("STLS")) return upgradeToTls();
  if (!plainTextAllowed_) {
    logonProblem_ = "the server offers no TLS";
    return false;
  }
  return true;
}

bool Pop3Session::logon(const std::string& server, const std::string& account, const std::string& password) {
  if (connected_) return loggedOn();
  const auto address = parseServerAddress(server, 110);
  if (!address || !isSafeArgument(account) || !isSafeArgument(password)) return false;
  if (!connection_.open(*address, address->port == 995)) {
    logonProblem_ = connection_.tlsProblem();
    return false;
  }
  connected_ = true;
  if (!readStatus()) return false;
  readCapabilities();
  if (!secureEnoughForPassword() || !command("USER " + account)) return false;
  passwordSentInPlainText_ = !connection_.encrypted();
  loggedOn_ = command("PASS " + password);
  return loggedOn_;
}

std::optional<std::vector<Pop3Session::Entry>> Pop3Session::index() {
  std::vector<std::string> uidlLines, listLines;
  if (!loggedOn() || !command("UIDL") || !readMultiLineLines(uidlLines) || !command("LIST") ||
      !readMultiLineLines(listLines))
    return std::nullopt;
  std::map<int, std::string> uidls;
  for (const std::string& line : uidlLines) {
    auto numbered = numberedLine(line);
    if (!numbered || numbered->second.empty()) return std::nullopt;
    uidls.insert(std::move(*numbered));
  }
  std::vector<Entry> entries;
  entries.reserve(listLines.size());
  for (const std::string& line : listLines) {
    const auto numbered = numberedLine(line);
    int64_t size = -1;
    if (!numbered || !uidls.count(numbered->first)) return std::nullopt;
    const std::string& sizeText = numbered->second;
    if (std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size).ec != std::errc() || size < 0)
      return std::nullopt;
    entries.push_back({numbered->first, static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)),
                       uidls[numbered->first]});
  }
  return entries;
}

std::optional<std::vector<std::string>> Pop3Session::headerBlocks(const std::vector<int>& numbers) {
  if (!loggedOn()) return std::nullopt;
  const std::size_t window = pipeliningAllowed_ && capabilities_.count("PIPELINING") ? kPipelineWindow : 1;
  std::vector<std::string> blocks(numbers.size());
  std::size_t sent = 0, received = 0;
  bool refused = false;
  while (received < numbers.size()) {
    // Top the window up in batches, and read while the server answers, so neither side's buffers fill.
    if (!refused && sent < numbers.size() && sent - received <= window / 2) {
      std::string commands;
      for (; sent < numbers.size() && sent - received < window; ++sent)
        commands += "TOP " + std::to_string(numbers[sent]) + " 0\r\n";
      connection_.queue(commands);
      if (!connection_.flush()) return std::nullopt;
    }
    if (readStatus()) {
      if (!readMultiLine(blocks[received])) return std::nullopt;
    } else {
      if (connection_.broken()) return std::nullopt;
      refused = true;  // read the answers still in flight, so the session stays usable
    }
    ++received;
    if (refused && received == sent) return std::nullopt;
  }
  return blocks;
}

std::optional<std::string> Pop3Session::retrieve(int number) {
  std::string text;
  if (!loggedOn() || !command("RETR " + std::to_string(number)) || !readMultiLine(text)) return std::nullopt;
  return text;
}

bool Pop3Session::markDeleted(int number) { return loggedOn() && command("DELE " + std::to_string(number)); }

}  // namespace grelvane
