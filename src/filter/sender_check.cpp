/*
 * Turns an Authentication-Results value into one verdict on the sender. The text first loses its
 * comments, then is cut at semicolons, and each piece is read as name=value pairs: the first pair
 * is a method with its result, the rest are properties. A DMARC result that applies to the From
 * domain decides alone; spf and dkim are consulted only without one. The pieces are views into the
 * comment-free copy, so that copy has to outlive the reading.
 */
#include "filter/sender_check.h"

#include <QString>
#include <QUrl>
#include <vector>

#include "base/ascii_text.h"

namespace grelvane {
namespace {

struct Property {
  std::string name;  // lower case, e.g. "header.from"
  std::string value;
};

// One result of the header: "dmarc=fail (p=reject) header.from=bank.example".
struct AuthResult {
  std::string method, result;  // lower case
  std::vector<Property> properties;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The header with folding and comments turned into blanks; quoted strings stay, backslash escapes included.
std::string withoutComments(std::string_view text) {
  std::string out;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash escapes only inside a quoted string or a comment, so \" does not close the
    // string and \) does not close the comment; one that ends the text escapes nothing.
    const bool escaped = c == '\\' && (quoted || depth > 0) && i + 1 < text.size();
    if (depth > 0) {
      if (escaped) ++i;
      else if (c == '(') ++depth;
      else if (c == ')') --depth;
      // A whole comment, nested ones included, leaves one blank that keeps its neighbours apart:
      // "fail(p=reject)header.from=x" becomes "fail header.from=x".
      if (depth == 0) out += ' ';
      continue;
    }
    if (!quoted && c == '(') {
      depth = 1;
      continue;
    }
    if (c == '"') quoted = !quoted;
    out += isSpace(c) ? ' ' : c;
    if (escaped) out += text[++i];
  }
  return out;
}

// The parts between semicolons that are not inside a quoted string.
std::vector<std::string_view> resultTexts(std::string_view text) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && quoted) ++i;
    else if (text[i] == '"') quoted = !quoted;
    else if (text[i] == ';' && !quoted) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(std::min(start, text.size())));
  return parts;
}

// Reads "name = value" pairs; blanks around "=" and "." are allowed, a value may be a quoted string.
class PairReader {
 public:
  explicit PairReader(std::string_view text) : text_(text) {}

  bool next(std::string& name, std::string& value) {
    name.clear();
    value.clear();
    skipBlanks();
    while (at_ < text_.size() && text_[at_] != '=') {
      // Dropping the blanks inside a name makes "header . from =" read as "header.from".
      if (!isSpace(text_[at_])) name += ascii::lower(text_[at_]);
      ++at_;
    }
    // No "=" is left: a lone word such as "none", or trailing blanks, ends the pairs.
    if (at_ >= text_.size()) return false;
    ++at_;
    skipBlanks();
    readValue(value);
    return !name.empty();
  }

 private:
  void skipBlanks() {
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
  }

  void readValue(std::string& value) {
    if (at_ < text_.size() && text_[at_] == '"') {
      for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
        if (text_[at_] == '\\' && at_ + 1 < text_.size()) ++at_;
        value += text_[at_];
      }
      // Steps over the closing quote. After an unclosed string at_ lies one past the end, so the
      // tests on it have to stay "<" and ">=" rather than "==".
      ++at_;
      return;
    }
    while (at_ < text_.size() && !isSpace(text_[at_])) value += text_[at_++];
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// A method's version ("dkim/1") does not change what its result means.
std::string methodName(const std::string& name) { return name.substr(0, name.find('/')); }

std::vector<AuthResult> readResults(std::string_view header) {
  const std::string text = withoutComments(header);
  const std::vector<std::string_view> parts = resultTexts(text);
  std::vector<AuthResult> results;
  for (std::size_t i = 1; i < parts.size(); ++i) {  // the first part names the server that checked
    PairReader reader(parts[i]);
    AuthResult result;
    std::string name, value;
    if (!reader.next(name, value)) continue;  // "none": no results
    result.method = methodName(name);
    result.result = ascii::lowerCase(value);
    while (reader.next(name, value)) result.properties.push_back({name, value});
    results.push_back(std::move(result));
  }
  return results;
}

// The first property of that name, or null; the pointer leads into `result` and is good only while
// that lives unchanged.
const std::string* propertyOf(const AuthResult& result, std::string_view name) {
  for (const Property& property : result.properties)
    if (property.name == name) return &property.value;
  return nullptr;
}

// A domain in its ASCII form, so that a Unicode and an "xn--" spelling of one name are the same domain.
std::string asciiDomain(std::string_view domain) {
  const QByteArray ascii = QUrl::toAce(QString::fromUtf8(domain.data(), static_cast<qsizetype>(domain.size())));
  // toAce gives an empty array for a name it cannot convert; the lower-cased text is compared
  // then.
  return ascii.isEmpty() ? ascii::lowerCase(domain) : ascii.toLower().toStdString();
}

bool isDmarcFor(const AuthResult& result, std::string_view fromDomain) {
  if (result.method != "dmarc" || result.result == "none") return false;
  const std::string* headerFrom = propertyOf(result, "header.from");
  // A result without header.from is taken to be about the From domain. header.from may be an
  // address or a bare domain, as addressDomain handles both.
  return !headerFrom || asciiDomain(addressDomain(*headerFrom)) == asciiDomain(fromDomain);
}

bool anyResult(const std::vector<AuthResult>& results, std::string_view method, std::string_view outcome) {
  for (const AuthResult& result : results)
    if (result.method == method && result.result == outcome) return true;
  return false;
}

SenderCheck dmarcVerdict(const std::vector<AuthResult>& results, std::string_view fromDomain) {
  const std::string domain = fromDomain.empty() ? "the From domain" : std::string(fromDomain);
  const AuthResult* reported = nullptr;
  for (const AuthResult& result : results) {
    if (!isDmarcFor(result, fromDomain)) continue;
    // One fail decides at once, wherever it stands among several DMARC results. Otherwise the last
    // one that applies is named in the reason, and a result other than fail or none, such as
    // temperror, counts as passed.
    if (result.result == "fail") return {SenderAuth::Failed, "dmarc=fail for " + domain};
    reported = &result;
  }
  if (reported) return {SenderAuth::Passed, "dmarc=" + reported->result + " for " + domain};
  return {SenderAuth::Unchecked, {}};
}

}  // namespace

std::string addressDomain(std::string_view address) {
  // The domain starts after the last "@". Without one the whole text is taken as the domain, which
  // isDmarcFor needs for a property like header.from=bank.example.
  const std::size_t at = address.rfind('@');
  return ascii::lowerCase(ascii::trimWhitespace(at == std::string_view::npos ? address : address.substr(at + 1)));
}

SenderCheck checkSender(std::string_view authResults, std::string_view fromDomain) {
  if (ascii::trimWhitespace(authResults).empty()) return {SenderAuth::Unchecked, "no Authentication-Results header"};
  const std::vector<AuthResult> results = readResults(authResults);
  if (results.empty()) return {SenderAuth::Unchecked, "no authentication results"};
  SenderCheck dmarc = dmarcVerdict(results, fromDomain);
  if (dmarc.outcome != SenderAuth::Unchecked) return dmarc;
  const bool spfFailed = anyResult(results, "spf", "fail");
  // A message may carry several DKIM signatures: one that passes outweighs those that fail, so
  // dkim=fail beside dkim=pass is no failure here.
  const bool dkimFailed = anyResult(results, "dkim", "fail") && !anyResult(results, "dkim", "pass");
  if (spfFailed && dkimFailed) return {SenderAuth::Failed, "spf=fail and dkim=fail, no DMARC result"};
  return {SenderAuth::Passed, "no DMARC result, spf and dkim not both failed"};
}

}  // namespace grelvane
