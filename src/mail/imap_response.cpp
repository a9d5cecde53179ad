/*
 * Turns the bytes of a ResponseSource into one Response at a time, and builds the texts that go
 * into commands. ResponseReader::read() loads a line and chooses the kind of response by its
 * start; the parsing methods below it then share line_ and pos_, each taking its piece and leaving
 * pos_ behind it. A literal is the one thing that leaves the line: its bytes come straight from
 * the source, and line_ is then replaced by the line that follows them. A false or empty result
 * travels up to read(), which marks the reader broken for good. The functions at the end keep no
 * state.
 */
#include "mail/imap_response.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <charconv>

#include "base/ascii_text.h"

namespace grelvane::imap {
namespace {

// A list nested deeper than this is no response of a mail server; the limit keeps the reading's stack small.
constexpr int kDeepestList = 32;

// "[" and "+" count as atom characters here, so callers that must stop at them or refuse them do
// it themselves: atom(true) for a section, read() for a tag. "]" does not count, which is what
// ends a response code such as "[TRYCREATE]".
bool isAtomChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x1f || byte >= 0x7f) return false;
  return std::string_view("(){ %*\"\\]").find(c) == std::string_view::npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// None means that the word is no status, which untagged() takes as the sign of a data response and
// read() as a broken tagged one.
Status statusOf(std::string_view word) {
  const std::string upper = ascii::upperCase(word);
  if (upper == "OK") return Status::Ok;
  if (upper == "NO") return Status::No;
  if (upper == "BAD") return Status::Bad;
  if (upper == "BYE") return Status::Bye;
  if (upper == "PREAUTH") return Status::Preauth;
  return Status::None;
}

// An empty text is quotable and goes out as two quote marks. Bytes above 0x7f, CR and LF need a
// literal.
bool isQuotable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x01 && byte <= 0x7f && c != '\r' && c != '\n';
  });
}

std::string quotedText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

// A last line without a line end is still handed out; loadLine() is what refuses it.
std::optional<std::string_view> TextSource::line() {
  if (text_.empty()) return std::nullopt;
  const std::size_t end = text_.find('\n');
  const std::string_view line = text_.substr(0, end == std::string_view::npos ? text_.size() : end + 1);
  text_.remove_prefix(line.size());
  return line;
}

// With "ab\ncd" left and `most` 10, the first call gives the three bytes "ab\n" and the next one
// "cd", so a caller has to loop until it has its count.
std::optional<std::string_view> TextSource::bytes(std::size_t most) {
  if (text_.empty()) return std::nullopt;
  const std::size_t end = text_.find('\n');
  const std::size_t length = std::min(most, end == std::string_view::npos ? text_.size() : end + 1);
  const std::string_view piece = text_.substr(0, length);
  text_.remove_prefix(length);
  return piece;
}

// Returns false so that a caller can mark the break and report it in one statement. Nothing sets
// broken_ back.
bool ResponseReader::fail() {
  broken_ = true;
  return false;
}

// A line must end in CR LF (a lone LF is taken too); a line that breaks off has no end and no response in it.
bool ResponseReader::loadLine() {
  const auto line = source_.line();
  if (!line || line->empty() || line->back() != '\n') return fail();
  line_.assign(ascii::withoutLineEnd(*line));
  pos_ = 0;
  return true;
}

bool ResponseReader::take(char c) {
  if (!peek(c)) return false;
  ++pos_;
  return true;
}

bool ResponseReader::takeWord(std::string_view word) {
  const std::string_view rest = std::string_view(line_).substr(pos_);
  if (!ascii::startsWithIgnoringCase(rest, word)) return false;
  if (rest.size() > word.size() && rest[word.size()] != ' ') return false;
  pos_ += word.size();
  return true;
}

// None, never an empty atom, when no atom character stands at pos_. For "BODY[HEADER]" the result
// is "BODY" with `beforeSection`, but "BODY[HEADER" without it.
std::optional<std::string> ResponseReader::atom(bool beforeSection) {
  const std::size_t start = pos_;
  while (pos_ < line_.size() && isAtomChar(line_[pos_]) && !(beforeSection && line_[pos_] == '[')) ++pos_;
  if (pos_ == start) return std::nullopt;
  return line_.substr(start, pos_ - start);
}

std::optional<uint64_t> ResponseReader::number() {
  const std::size_t start = pos_;
  while (pos_ < line_.size() && isDigit(line_[pos_])) ++pos_;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(line_.data() + start, line_.data() + pos_, value);
  // A number too large for 64 bits fails here through from_chars, as does a place without digits;
  // tighter ranges are up to the caller.
  if (pos_ == start || error != std::errc() || end != line_.data() + pos_) return std::nullopt;
  return value;
}

// Only `\"` and `\\` may be escaped; a quoted string never holds a NUL (a CR or LF cannot get into a line).
std::optional<std::string> ResponseReader::quoted() {
  if (!take('"')) return std::nullopt;
  std::string text;
  while (pos_ < line_.size()) {
    const char c = line_[pos_++];
    if (c == '"') return text;
    if (c == '\0') return std::nullopt;
    if (c == '\\') {
      // The end of the line is tested first, since a backslash may be its last character and there
      // is then nothing behind it to look at.
      if (pos_ == line_.size() || (line_[pos_] != '"' && line_[pos_] != '\\')) return std::nullopt;
      text += line_[pos_++];
      continue;
    }
    text += c;
  }
  return std::nullopt;
}

// "{n}" at the end of a line, then n bytes, then the response goes on in the next line. Held in memory within
// kHeldLiteralLimit, or handed to the sink within its limit.
std::optional<std::string> ResponseReader::literal(const BodySink* sink, const FetchData* sofar) {
  if (!take('{')) return std::nullopt;
  const auto size = number();
  // The count must close the line, because the literal's bytes begin right after the line end.
  if (!size || !take('}') || !atEnd()) return std::nullopt;
  // Checked before any byte is read, so the size a server announces cannot make the client hold
  // more than the limit. With a sink, the limit is the sink's to set.
  if (!sink && *size > kHeldLiteralLimit) {
    tooLong_ = true;
    return std::nullopt;
  }
  const BodyTake body = sink ? sink->open(*sofar, *size) : BodyTake();
  if (sink && !body) return std::nullopt;
  std::string held;
  // A source may give less than asked for, so the loop counts down what really came; a literal of
  // size 0 reads nothing and goes straight to the next line.
  for (uint64_t left = *size; left > 0;) {
    const auto piece = source_.bytes(static_cast<std::size_t>(left));
    if (!piece || piece->empty()) return std::nullopt;
    if (body) body(*piece);
    else held.append(*piece);
    left -= piece->size();
  }
  // After "* 1 FETCH (BODY[] {5}" and five bytes, this loads the rest, such as " UID 7)".
  // Positions taken in the old line mean nothing from here on.
  if (!loadLine()) return std::nullopt;
  // Empty when the bytes went to a sink; the caller then looks only at whether there is a value.
  return held;
}

std::optional<std::string> ResponseReader::string() {
  if (peek('"')) return quoted();
  return literal();
}

std::optional<std::string> ResponseReader::nstring() {
  // NIL gives an empty string, since no value at all stands for a failure.
  if (takeWord("NIL")) return std::string();
  return string();
}

// "\Seen", "\*", "$Junk", "Keyword".
bool ResponseReader::flag(std::string& name) {
  const bool system = take('\\');
  if (system && take('*')) {
    name = "\\*";
    return true;
  }
  const auto word = atom();
  if (!word) return false;
  name = (system ? "\\" : "") + *word;
  return true;
}

// The outermost list has depth 0 and each list within it one more. Values are parted by exactly
// one space, and "()" is taken first because the loop demands a value.
bool ResponseReader::skipList(int depth) {
  if (depth > kDeepestList || !take('(')) return false;
  if (take(')')) return true;
  do {
    if (!skipValue(depth + 1)) return false;
  } while (take(' '));
  return take(')');
}

// Any value of a response that the client does not read: a list, a string, NIL, a number, an atom or a flag
// (an atom may carry a section in brackets, as "BODY[HEADER.FIELDS (FROM)]<0>").
bool ResponseReader::skipValue(int depth) {
  if (peek('(')) return skipList(depth);
  if (peek('"') || peek('{')) return string().has_value();
  std::string name;
  if (peek('\\')) return flag(name);
  // Numbers and NIL pass as atoms here, so they need no case of their own.
  return itemName().has_value();
}

// "[CODE arguments] text", or just the text.
bool ResponseReader::statusText(StatusText& status) {
  if (take('[')) {
    const auto code = atom();
    if (!code) return false;
    status.code = ascii::upperCase(*code);
    if (take(' ')) {
      // The arguments are kept raw up to the first "]": "[UIDVALIDITY 7] done" gives the code
      // "UIDVALIDITY", the arguments "7" and the text "done".
      const std::size_t end = line_.find(']', pos_);
      if (end == std::string::npos) return false;
      status.codeArguments = line_.substr(pos_, end - pos_);
      pos_ = end;
    }
    if (!take(']')) return false;
    if (!take(' ') && !atEnd()) return false;
  }
  status.text = line_.substr(pos_);
  pos_ = line_.size();
  return true;
}

bool ResponseReader::capabilities(Response& response) {
  while (take(' ')) {
    const auto word = atom();
    if (!word) return false;
    response.words.push_back(ascii::upperCase(*word));
  }
  return atEnd();
}

bool ResponseReader::search(Response& response) {
  while (take(' ')) {
    if (peek('(')) return skipList(0) && atEnd();  // a CONDSTORE server's "(MODSEQ n)"
    const auto value = number();
    // Zero is refused, as is what does not fit 32 bits, so the cast below loses nothing. A SEARCH
    // without numbers is valid and leaves the list empty.
    if (!value || *value == 0 || *value > UINT32_MAX) return false;
    response.numbers.push_back(static_cast<uint32_t>(*value));
  }
  return atEnd();
}

// An item name: an atom, with a section in brackets and a partial range in angle brackets where it has them.
std::optional<std::string> ResponseReader::itemName() {
  auto name = atom(true);
  if (!name) return std::nullopt;
  if (take('[')) {
    // A section may hold spaces and parentheses, which no atom can, so it is cut out by its
    // closing bracket.
    const std::size_t end = line_.find(']', pos_);
    if (end == std::string::npos) return std::nullopt;
    *name += "[" + ascii::upperCase(std::string_view(line_).substr(pos_, end - pos_)) + "]";
    pos_ = end + 1;
    if (peek('<')) {
      const std::size_t close = line_.find('>', pos_);
      if (close == std::string::npos) return std::nullopt;
      *name += line_.substr(pos_, close + 1 - pos_);
      pos_ = close + 1;
    }
  }
  return name;
}

bool ResponseReader::flagList(std::vector<std::string>& flags) {
  if (!take('(')) return false;
  if (take(')')) return true;
  do {
    std::string name;
    if (!flag(name)) return false;
    flags.push_back(std::move(name));
  } while (take(' '));
  return take(')');
}

bool ResponseReader::fetchItem(FetchData& fetch, const BodySink* body) {
  const auto name = itemName();
  if (!name || !take(' ')) return false;
  const std::string item = ascii::upperCase(*name);
  if (item == "UID" || item == "RFC822.SIZE") {
    const auto value = number();
    // A UID of 0 must not get through: ImapSession reads 0 as "the server has not named the UID".
    if (!value || (item == "UID" && (*value == 0 || *value > UINT32_MAX))) return false;
    if (item == "UID") fetch.uid = static_cast<uint32_t>(*value);
    else fetch.size = *value;
    return true;
  }
  if (item == "BODY[HEADER]") return (fetch.header = nstring()).has_value();
  if (item == "BODY[]") {
    if (!body) return false;
    if (takeWord("NIL")) return true;
    // Set only for a real literal; after NIL it stays false, and ImapSession then does not count
    // the response as a body.
    fetch.body = true;
    return literal(body, &fetch).has_value();  // a body comes as a literal
  }
  if (item == "FLAGS") return flagList(fetch.flags);
  // Items nobody asked for are stepped over, so a server may add its own without breaking the
  // reading.
  return skipValue();
}

bool ResponseReader::fetchItems(FetchData& fetch, const BodySink* body) {
  if (!take('(')) return false;
  if (take(')')) return atEnd();
  do {
    if (!fetchItem(fetch, body)) return false;
  } while (take(' '));
  // The closing parenthesis may stand on a later line than the opening one, as each literal among
  // the items loads a new line.
  return take(')') && atEnd();
}

// "* n EXISTS", "* n RECENT", "* n EXPUNGE", "* n FETCH (...)".
bool ResponseReader::numbered(Response& response, const BodySink* body) {
  const auto value = number();
  if (!value || *value > UINT32_MAX || !take(' ')) return false;
  response.number = static_cast<uint32_t>(*value);
  const auto name = atom();
  if (!name) return false;
  response.name = ascii::upperCase(*name);
  if (response.name == "FETCH") {
    response.fetch.sequence = response.number;
    return take(' ') && fetchItems(response.fetch, body);
  }
  return restOfResponse();
}

// The values of a response that the client does not read, up to its end.
bool ResponseReader::restOfResponse() {
  while (take(' '))
    if (!skipValue()) return false;
  return atEnd();
}

bool ResponseReader::untagged(Response& response, const BodySink* body) {
  if (pos_ < line_.size() && isDigit(line_[pos_])) return numbered(response, body);
  const auto name = atom();
  if (!name) return false;
  response.name = ascii::upperCase(*name);
  // Statuses are sorted out first because free text follows them, which the value grammar of
  // restOfResponse() would refuse.
  response.status.status = statusOf(response.name);
  if (response.status.status != Status::None) return atEnd() || (take(' ') && statusText(response.status));
  if (response.name == "CAPABILITY") return capabilities(response);
  if (response.name == "SEARCH") return search(response);
  return restOfResponse();
}

std::optional<Response> ResponseReader::read(const BodySink* body) {
  if (broken_ || !loadLine()) return std::nullopt;
  Response response;
  bool parsed = false;
  // Tested before the tag, since "+" is an atom character and would otherwise be read as one.
  if (take('+')) {
    response.kind = Response::Continuation;
    take(' ');
    response.text = line_.substr(pos_);
    parsed = true;
  } else if (take('*')) {
    response.kind = Response::Untagged;
    parsed = take(' ') && untagged(response, body);
  } else if (const auto tag = atom(); tag && tag->find('+') == std::string::npos && take(' ')) {
    response.kind = Response::Tagged;
    response.tag = *tag;
    const auto word = atom();
    response.status.status = word ? statusOf(*word) : Status::None;
    // BYE and PREAUTH exist only untagged, so a tagged one breaks the reading.
    const bool tagged = response.status.status == Status::Ok || response.status.status == Status::No ||
                        response.status.status == Status::Bad;
    parsed = tagged && (atEnd() || (take(' ') && statusText(response.status)));
  }
  // Whatever was parsed so far is dropped with the response, but bytes already handed to a body
  // sink stay there, and the sink's owner has to discard them.
  if (!parsed) {
    fail();
    return std::nullopt;
  }
  return response;
}

std::optional<std::vector<std::string>> commandWithArguments(std::string_view command,
                                                             const std::vector<std::string>& arguments) {
  std::vector<std::string> pieces{std::string(command)};
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return std::nullopt;
    if (isQuotable(argument)) {
      pieces.back() += " " + quotedText(argument);
      continue;
    }
    // The size counts bytes, not characters. LOGIN with "bob" and "pä" in UTF-8 gives two pieces:
    // LOGIN "bob" {3} and then pä. An argument after a literal is appended to the literal's own
    // piece, behind the bytes already counted.
    pieces.back() += " {" + std::to_string(argument.size()) + "}";
    pieces.push_back(argument);
  }
  return pieces;
}

// "&" becomes "&-"; each run of other characters, "&" + base64 of its UTF-16 with "," for "/" + "-".
std::string mailboxName(std::string_view utf8) {
  const QString name = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  std::string encoded;
  QString run;
  const auto endRun = [&] {
    if (run.isEmpty()) return;
    QByteArray utf16;
    // The high byte goes first. "ü" is U+00FC, so the bytes 00 FC become "APw", and "Entwürfe"
    // becomes "Entw&APw-rfe".
    for (const QChar c : run) utf16.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode()));
    encoded += "&" + utf16.toBase64(QByteArray::OmitTrailingEquals).replace('/', ',').toStdString() + "-";
    run.clear();
  };
  for (const QChar c : name) {
    if (c.unicode() >= 0x20 && c.unicode() <= 0x7e) {
      endRun();
      encoded += c == u'&' ? std::string("&-") : std::string(1, static_cast<char>(c.unicode()));
    } else {
      run += c;
    }
  }
  // Writes out a run that reaches the end of the name, which no printable character has closed.
  endRun();
  return encoded;
}

std::string uidSet(std::vector<uint32_t> uids) {
  std::sort(uids.begin(), uids.end());
  // A repeated UID would cut a run in two, as the loop looks for steps of exactly one. 7, 2, 1, 3,
  // 2 becomes "1:3,7"; an empty list gives an empty text.
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  std::string set;
  for (std::size_t i = 0; i < uids.size();) {
    std::size_t last = i;
    while (last + 1 < uids.size() && uids[last + 1] == uids[last] + 1) ++last;
    if (!set.empty()) set += ',';
    set += std::to_string(uids[i]);
    if (last > i) set += ':' + std::to_string(uids[last]);
    i = last + 1;
  }
  return set;
}

}  // namespace grelvane::imap
