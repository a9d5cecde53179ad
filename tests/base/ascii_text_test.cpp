/*
 * Checks the byte-wise text helpers in namespace ascii: changing letter case, comparing and
 * searching without regard to case, trimming, and finding the end of a header block. The tests
 * pass literals straight to the functions and share no data. The first one changes the
 * process-wide character locale and puts it back at its end.
 */
#include "base/ascii_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace grelvane {
namespace {

constexpr std::size_t npos = std::string_view::npos;

TEST(AsciiText, LetterCaseIsAToZOnly) {
  EXPECT_EQ(ascii::upperCase("stls pipelining-x1"), "STLS PIPELINING-X1");
  EXPECT_EQ(ascii::lowerCase("FriendList.TXT"), "friendlist.txt");
  // 8-bit bytes stay as they are, in any locale (a Latin-1 locale would make \xE9 \xC9).
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  // The name is copied because the next setlocale call may overwrite the string behind the
  // returned pointer.
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_CTYPE, "");
  EXPECT_EQ(ascii::upperCase("caf\xE9 \xC3\xBC"), "CAF\xE9 \xC3\xBC");
  EXPECT_EQ(ascii::lowerCase("CAF\xC9"), "caf\xC9");
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(AsciiText, ComparesAndFindsIgnoringCase) {
  EXPECT_TRUE(ascii::equalsIgnoringCase("LOGIN", "login"));
  EXPECT_FALSE(ascii::equalsIgnoringCase("LOGIN", "logins"));
  // These are the UTF-8 bytes of a capital and a small u umlaut; letters beyond A to Z have no
  // case here.
  EXPECT_FALSE(ascii::equalsIgnoringCase("\xC3\x9C", "\xC3\xBC"));
  EXPECT_TRUE(ascii::startsWithIgnoringCase("max_link_size_on=1", "MAX_LINK_SIZE"));
  EXPECT_FALSE(ascii::startsWithIgnoringCase("MAX", "MAX_LINK_SIZE"));
  // The expected index counts from the start of the text, not from the starting point: "bc" in
  // "abcABC" sought from 2 is at 4. An empty wanted text is found at the starting point itself.
  struct Case {
    std::string_view text, wanted;
    std::size_t from, at;
  } cases[] = {
      {"a?S=x&s=y", "&s=", 0, 5}, {"abcABC", "bc", 0, 1}, {"abcABC", "bc", 2, 4}, {"abc", "", 1, 1},
      {"abc", "", 3, 3},          {"abc", "x", 0, npos},  {"abc", "a", 4, npos},  {"ab", "abc", 0, npos},
      // candidates of both cases of the first letter, tried in text order
      {"aXbAB", "ab", 0, 3},      {"AxaB", "ab", 0, 2},   {"xxA", "ab", 0, npos}, {"<!--X--><!--x-->", "<!--X-->", 1, 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ascii::findIgnoringCase(c.text, c.wanted, c.from), c.at) << c.text << " " << c.wanted << " " << c.from;
}

TEST(AsciiText, TrimsTheirOwnCharactersOnly) {
  EXPECT_EQ(ascii::trimBlanks("  a b \t "), "a b \t");
  EXPECT_EQ(ascii::trimBlanks("   "), "");
  EXPECT_EQ(ascii::trimWhitespace("\t +OK ready\r\n"), "+OK ready");
  EXPECT_EQ(ascii::trimWhitespace("\r\n"), "");
  EXPECT_EQ(ascii::withoutLineEnd(" line \r\r\n"), " line ");
  EXPECT_EQ(ascii::withoutLineEnd("\n"), "");
}

TEST(AsciiText, TheHeaderBlockEndsAfterItsFirstEmptyLine) {
  // The end is the index just past the empty line: 4 characters and two CRLF pairs give 8 in the
  // first row.
  struct Case {
    std::string_view text;
    std::size_t lineStart, end;
  } cases[] = {
      {"A: b\r\n\r\nbody\r\n\r\n", 0, 8},
      {"A: b\n\nbody", 0, 6},
      {"A: b\r\n\r\r\nbody", 0, 9},  // a line of nothing but CRs is empty too
      {"\r\nbody", 0, 2},
      {"\nbody", 0, 1},
      {"A: b\r\n \r\nbody", 0, npos},  // a blank line is a continuation, not the end
      {"A: b\r\nC: d", 0, npos},
      {"A: b\r\nC: d\r\n\r", 0, npos},
      {"A: b\n\nC: d\n\nx", 6, 12},
      {"", 0, npos},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii::headerBlockEnd(c.text, c.lineStart), c.end) << c.text;
  EXPECT_EQ(ascii::bodyAfterHeaders("A: b\r\n\r\nbody"), "body");
  EXPECT_EQ(ascii::bodyAfterHeaders("no header block"), "no header block");
}

}  // namespace
}  // namespace grelvane
