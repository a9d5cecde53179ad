#include "web/markup.h"

#include <gtest/gtest.h>

#include <string>

namespace grelvane {
namespace {

TEST(HtmlEscaper, EscapesForTheAttributeOrTheTextItGoesIn) {
  struct Case {
    const char* raw;
    const char* attribute;
    const char* text;
  } cases[] = {
      {"say \"hi\"", "say &quot;hi&quot;", "say &quot;hi&quot;"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;", "&lt;b&gt;bold&lt;/b&gt;"},
      // An entry stored as an entity shows as that text, not as the character it names.
      {"&lt;b&gt;", "&amp;lt;b&amp;gt;", "&amp;lt;b&amp;gt;"},
      {"Tom & Jerry", "Tom &amp; Jerry", "Tom &amp; Jerry"},
      {"O'Neil", "O&#39;Neil", "O'Neil"},
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n", "one<br>\r\ntwo<br>\r\n"},
      {"a\nb\rc", "a\nb\rc", "a\nb\rc"},  // only the pair CR LF is a line end
      {"\xC3\x84rger", "\xC3\x84rger", "\xC3\x84rger"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(markup::attribute(c.raw), c.attribute) << c.raw;
    EXPECT_EQ(markup::text(c.raw), c.text) << c.raw;
  }
}

}  // namespace
}  // namespace grelvane
