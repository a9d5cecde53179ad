#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The responses of an IMAP server (RFC 9051 and RFC 3501), read strictly: tagged and untagged responses and
// continuation requests, with quoted strings, literals, atoms, numbers and parenthesised lists. Anything that
// breaks the grammar ends the reading for good, since nothing after it can be told apart from data.
namespace grelvane::imap {

// Where a response's bytes come from.
class ResponseSource {
 public:
  virtual ~ResponseSource() = default;
  // The next line with its line end; none when the line broke.
  virtual std::optional<std::string_view> line() = 0;
  // The next bytes of a literal: up to and including a line end, never more than `most` (at least 1); none when
  // the line broke.
  virtual std::optional<std::string_view> bytes(std::size_t most) = 0;
};

// The bytes of a text, for parsing what a test or a fuzzer gives.
class TextSource : public ResponseSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::optional<std::string_view> line() override;
  std::optional<std::string_view> bytes(std::size_t most) override;

 private:
  std::string_view text_;
};

enum class Status { None, Ok, No, Bad, Bye, Preauth };

// The text of a status response: its response code in brackets ("UIDVALIDITY", "CAPABILITY", "TRYCREATE", ...,
// upper-cased) with the code's arguments as sent, and the human-readable rest.
struct StatusText {
  Status status = Status::None;
  std::string code;
  std::string codeArguments;
  std::string text;
};

// The items of a FETCH response that a client of ours asks for; the others are read and left out.
struct FetchData {
  uint32_t sequence = 0;
  std::optional<uint32_t> uid;
  std::optional<uint64_t> size;        // RFC822.SIZE
  std::optional<std::string> header;   // BODY[HEADER]
  bool body = false;                   // BODY[] came (and went to the body sink)
  std::vector<std::string> flags;
};

struct Response {
  enum Kind { Tagged, Untagged, Continuation } kind = Untagged;
  std::string tag;             // Tagged
  std::string name;            // Untagged: "OK", "CAPABILITY", "EXISTS", "FETCH", "SEARCH", ..., upper-cased
  StatusText status;           // Tagged, and the untagged OK, NO, BAD, BYE and PREAUTH
  uint32_t number = 0;         // the message number of "* n EXISTS", "* n EXPUNGE", ...
  std::vector<std::string> words;  // CAPABILITY's capabilities, upper-cased
  std::vector<uint32_t> numbers;   // SEARCH's numbers
  FetchData fetch;             // FETCH
  std::string text;            // Continuation: the text after "+ "
};

// What becomes of a BODY[] literal: as it begins, `open` is given the items of its response read so far (the UID,
// where the server named it before the body) and its size, and gives where its bytes go, cut at line ends as they
// arrive, or nothing to refuse it (the reading then breaks).
using BodyTake = std::function<void(std::string_view)>;
struct BodySink {
  std::function<BodyTake(const FetchData& sofar, uint64_t size)> open;
};

// A literal kept in memory (a header block, a string of another response) holds at most this much.
constexpr std::size_t kHeldLiteralLimit = 8 * 1024 * 1024;

class ResponseReader {
 public:
  explicit ResponseReader(ResponseSource& source) : source_(source) {}

  // The next response; none when the line broke or the server broke the grammar, and then for good. The BODY[]
  // literal of a FETCH response goes to `body`; without one, a FETCH response with BODY[] breaks the reading.
  std::optional<Response> read(const BodySink* body = nullptr);
  bool broken() const { return broken_; }
  // A literal held in memory was longer than kHeldLiteralLimit.
  bool tooLong() const { return tooLong_; }

 private:
  bool loadLine();
  bool fail();
  bool atEnd() const { return pos_ == line_.size(); }
  bool peek(char c) const { return pos_ < line_.size() && line_[pos_] == c; }
  bool take(char c);
  bool takeWord(std::string_view word);  // the word, letter case ignored, followed by a space or the end
  std::optional<std::string> atom(bool beforeSection = false);  // beforeSection: up to a "[" that opens one
  std::optional<uint64_t> number();
  std::optional<std::string> quoted();
  std::optional<std::string> literal(const BodySink* sink = nullptr, const FetchData* sofar = nullptr);
  std::optional<std::string> string();
  std::optional<std::string> nstring();
  bool flag(std::string& name);
  bool skipValue(int depth = 0);
  bool skipList(int depth);
  bool statusText(StatusText& status);
  bool untagged(Response& response, const BodySink* body);
  bool numbered(Response& response, const BodySink* body);
  bool capabilities(Response& response);
  bool search(Response& response);
  bool fetchItems(FetchData& fetch, const BodySink* body);
  bool fetchItem(FetchData& fetch, const BodySink* body);
  bool flagList(std::vector<std::string>& flags);
  std::optional<std::string> itemName();
  bool restOfResponse();

  ResponseSource& source_;
  std::string line_;  // the current line without its line end
  std::size_t pos_ = 0;
  bool broken_ = false;
  bool tooLong_ = false;
};

// A mailbox name as a command gives it (modified UTF-7 of RFC 3501 for what is not printable ASCII), or a text
// for an argument, each quoted or, when quoting cannot carry it, as a literal: the pieces of a command between
// which the client waits for the server's go-ahead ("+"). None when the text holds a NUL.
std::optional<std::vector<std::string>> commandWithArguments(std::string_view command,
                                                             const std::vector<std::string>& arguments);
std::string mailboxName(std::string_view utf8);
// A UID set for a command: ascending runs written as ranges ("1:4,7").
std::string uidSet(std::vector<uint32_t> uids);

}  // namespace grelvane::imap
