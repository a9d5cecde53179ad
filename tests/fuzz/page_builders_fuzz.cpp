#include <libxml/HTMLparser.h>

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pages/inbox_page.h"
#include "pages/spambox_page.h"

// The Inbox and SpamBox pages with a row from a stranger's message: sender, subject, date and UIDL or file name
// (the input's fields, split at NUL bytes). Each page is parsed as HTML beside the same page built from a harmless
// row: both must hold the same elements and attributes, and the same scripts once the contents of their string
// literals are set aside. So nothing from the message became markup, and the sender link's string stayed one string.
namespace grelvane {
namespace {

// A script with the contents of its string literals taken out; what is left is what the script does.
std::string scriptSkeleton(std::string_view script) {
  std::string skeleton;
  for (std::size_t i = 0; i < script.size(); ++i) {
    skeleton += script[i];
    if (script[i] != '"' && script[i] != '\'') continue;
    const char quote = script[i];
    for (++i; i < script.size() && script[i] != quote; ++i)
      if (script[i] == '\\') ++i;
    if (i < script.size()) skeleton += quote;
  }
  return skeleton;
}

bool isScriptAttribute(const xmlAttr* attribute) {
  return xmlStrncasecmp(attribute->name, BAD_CAST "on", 2) == 0;
}

// The page's shape: each element with its attributes, scripts as skeletons. The line breaks that escaping makes of
// CR LF are text, not shape.
void addShape(const xmlNode* node, std::vector<std::string>& shape) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(node->name);
    if (name != "br") shape.push_back("<" + name);
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
      xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attribute));
      const std::string text = value ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
      shape.push_back(reinterpret_cast<const char*>(attribute->name) +
                      (isScriptAttribute(attribute) ? "=" + scriptSkeleton(text) : std::string()));
    }
    if (name == "script") {
      xmlChar* content = xmlNodeGetContent(node);
      shape.push_back(scriptSkeleton(content ? reinterpret_cast<const char*>(content) : ""));
      xmlFree(content);
    }
    addShape(node->children, shape);
  }
}

std::vector<std::string> pageShape(const std::string& page) {
  const htmlDocPtr document = htmlReadMemory(page.data(), static_cast<int>(page.size()), nullptr, "UTF-8",
                                             HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                                 HTML_PARSE_NONET);
  std::vector<std::string> shape;
  if (document) addShape(xmlDocGetRootElement(document), shape);
  xmlFreeDoc(document);
  return shape;
}

// Sender, subject, date and key, each up to the next NUL.
std::vector<std::string> fieldsOf(std::string_view input) {
  std::vector<std::string> fields(4);
  std::size_t start = 0;
  for (std::string& field : fields) {
    if (start > input.size()) break;
    const std::size_t end = std::min(input.find('\0', start), input.size());
    field = input.substr(start, end - start);
    start = end + 1;
  }
  return fields;
}

// The harmless row beside a stranger's: where the page shows "<none>" for it, the harmless row is empty too, so
// both take the same branches.
BoxRow harmless(const BoxRow& row) {
  return BoxRow{row.key.empty() ? "" : "k", senderWithoutQuotes(row.from).empty() ? "" : "joe@example.com",
                row.date.empty() ? "" : "d", row.subject.empty() ? "" : "s", row.size};
}

class Pages {
 public:
  Pages() : log_(folder_.path().toStdString() + "/Grelvane.log") {}

  std::string build(bool spambox, const BoxRow& row) {
    BoxPageInput input{frame_, settings_, log_, shown_};
    const BoxListing listing{[] { return 1; }, [&row](int) { return row; }};
    return spambox ? spamboxPage(input, listing, 0) : inboxPage(input, listing, 0);
  }

 private:
  QTemporaryDir folder_;
  FrameContext frame_{GRELVANE_SOURCE_DIR "/data", std::string(64, 'S'), 30, false};
  Settings settings_;
  EventLog log_;
  ShownRows shown_;  // 20,002 texts: made once
};

}  // namespace
}  // namespace grelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  fuzz::ensureQtApplication();
  static Pages pages;
  const std::vector<std::string> fields = fieldsOf(fuzz::inputText(data, size));
  const BoxRow row{fields[3], fields[0], fields[2], fields[1], "2048"};
  for (const bool spambox : {false, true}) {
    fuzz::require(pageShape(pages.build(spambox, row)) == pageShape(pages.build(spambox, harmless(row))),
                  "no markup and no script from the message");
  }
  return 0;
}
