/*
 * Checks decodedHeaderText, which turns a raw header field value with encoded words such as
 * =?charset?Q?payload?= into UTF-8 text. Four tests hand a table of cases to expectDecodes; the
 * last one builds an encoded word around the bytes given for each charset label. The tables cover
 * joining neighbouring words, blanks around them, malformed words, bytes that do not fit their
 * declared charset, and label aliases. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "mail/header_text.h"

// Header field values with encoded words, against the text a reader sees.
namespace grelvane {
namespace {

// Both texts are std::string rather than pointers because one case holds a NUL byte, where a C
// string would end.
struct DecodeCase {
  const char* name;
  std::string value;
  std::string text;
};

void expectDecodes(const std::vector<DecodeCase>& cases) {
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every failing row, with its
  // name and raw value.
  for (const DecodeCase& c : cases) EXPECT_EQ(decodedHeaderText(c.value), c.text) << c.name << ": " << c.value;
}

// The bytes of neighbouring words have to be joined before they are converted: T=C3 and =A4glich
// hold half a character each, and only C3 A4 together is ä. The same goes for 83 and 65 83 58 83
// 67 in Shift_JIS, where two labels must count as one charset. A Q underscore is a space of the
// text, so a_ and _b keep two spaces while the blank between the words goes.
TEST(HeaderText, AdjacentWordsKeepAllTheirText) {
  expectDecodes({
      {"padded B words", "=?utf-8?B?VMOkZ2xpY2hlIA==?= =?utf-8?B?UHLDvGZ1bmc=?=", "Tägliche Prüfung"},
      {"padded B words in a display name", "=?UTF-8?B?SsO8cmdlbiA=?= =?UTF-8?B?TcO8bGxlcg==?= <jm@example.com>",
       "Jürgen Müller <jm@example.com>"},
      {"B words without their padding", "=?utf-8?B?VMOkZ2xpY2hlIA?= =?utf-8?B?UHLDvGZ1bmc?= ok", "Tägliche Prüfung ok"},
      {"B then Q", "=?utf-8?B?VMOkZ2xpY2hl?= =?utf-8?Q?_Pr=C3=BCfung?=", "Tägliche Prüfung"},
      {"Q words with spaces at their ends", "=?utf-8?q?a_?= =?utf-8?q?_b?=", "a  b"},
      {"two charsets", "=?iso-8859-1?Q?Gr=FC=DFe?= =?utf-8?B?IGF1cyBLw7Zsbg==?=", "Grüße aus Köln"},
      {"UTF-8 character split between Q words", "=?utf-8?Q?T=C3?= =?UTF-8?Q?=A4glich?=", "Täglich"},
      {"UTF-8 character split between B words", "=?utf-8?B?UHLD?= =?utf8?B?vGZ1bmc=?=", "Prüfung"},
      {"Shift_JIS character split under two labels", "=?shift_jis?B?gw==?= =?x-sjis?B?ZYNYg2c=?=", "テスト"},
      {"lower-case hex digits", "=?utf-8?q?M=c3=bcller?=", "Müller"},
      {"empty payload", "V=?utf-8?B?" "?=iagra", "Viagra"},
  });
}

// A blank is dropped when both its neighbours are encoded words, even of different charsets. Next
// to plain text it stays as it is, double spaces included.
TEST(HeaderText, BlanksGoOnlyBetweenAdjacentWords) {
  expectDecodes({
      {"around words", "a  =?utf-8?q?x?=   =?utf-8?q?y?=  b", "a  xy  b"},
      {"tab between words", "=?utf-8?q?a?=\t=?utf-8?q?b?=", "ab"},
      {"words without a blank", "=?utf-8?q?a?==?utf-8?q?b?=", "ab"},
      {"a word inside a word", "abc=?utf-8?q?x?=def", "abcxdef"},
      {"words of two charsets", "=?utf-8?q?a?= =?iso-8859-2?q?b?=", "ab"},
      {"a quoted display name", "\"=?utf-8?q?J=C3=B6rg?=\" <j@example.com>", "\"Jörg\" <j@example.com>"},
  });
}

// A word that cannot be decoded completely is left whole. VMOkZ has 5 characters, so 30 bits:
// three bytes and 6 bits left over. A broken opening must not swallow what follows: the scan still
// finds the good word behind an unterminated one, and blanks next to a broken word count as text.
TEST(HeaderText, MalformedWordsStayAsTheyStand) {
  expectDecodes({
      {"character outside base64", "=?utf-8?B?VMOk!Z2xp?= x", "=?utf-8?B?VMOk!Z2xp?= x"},
      {"base64 that stops inside a byte", "=?utf-8?B?VMOkZ?=", "=?utf-8?B?VMOkZ?="},
      {"padding inside base64", "=?utf-8?B?QQ==QQ==?=", "=?utf-8?B?QQ==QQ==?="},
      {"Q escape without hex digits", "=?utf-8?Q?bad=ZZ?=", "=?utf-8?Q?bad=ZZ?="},
      {"Q escape cut off", "=?utf-8?Q?bad=4?=", "=?utf-8?Q?bad=4?="},
      {"unknown encoding", "=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
      {"no charset", "=??Q?abc?=", "=??Q?abc?="},
      {"blank in the charset", "=?utf 8?Q?abc?=", "=?utf 8?Q?abc?="},
      {"unterminated", "=?utf-8?Q?abc", "=?utf-8?Q?abc"},
      {"unterminated before a good word", "=?utf-8?Q?a =?utf-8?Q?b?=", "=?utf-8?Q?a b"},
      {"between good words, with its blanks", "=?utf-8?Q?a?= =?utf-8?X?b?= =?utf-8?Q?c?=", "a =?utf-8?X?b?= c"},
      {"stray markers", "=?=?utf-8?q?x?= ?= =?", "=?x ?= =?"},
  });
}

// A lone E9 is not valid UTF-8, so it is read as single-byte text and gives é; a lone 83 gives ƒ
// in the same way. NUL comes out as U+FFFD, the bytes EF BF BD. The literals are split before the
// b because a hex escape would take it as one more digit.
TEST(HeaderText, BytesAreReadInTheirCharsetOrElseAsUndeclaredText) {
  expectDecodes({
      {"language after the charset", "=?utf-8*en?q?hi?=", "hi"},
      {"UTF-8 label that is wrong for its bytes", "=?utf-8?q?caf=E9?=", "café"},
      {"unknown charset, UTF-8 bytes", "=?x-unknown?q?=C3=A9t=C3=A9?=", "été"},
      {"unknown charset, other bytes", "=?unknown-8bit?q?=E9t=E9?=", "été"},
      {"Shift_JIS bytes broken off", "=?shift_jis?B?gw==?= ok", "ƒ ok"},
      {"8-bit text beside words", "caf\xe9 =?utf-8?q?ol=C3=A9?=", "café olé"},
      {"UTF-8 text beside words", "Gr\xc3\xbc\xc3\x9f" "e =?iso-8859-1?q?=E0_vous?=", "Grüße à vous"},
      {"NUL in a word", "=?utf-8?q?a=00b?=", "a\xEF\xBF\xBD" "b"},
      {"NUL in the text", std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
  });
}

// Labels that mail programs send, each read as the charset its senders mean.
TEST(HeaderText, CharsetLabelsMapToTheirCharsets) {
  // Several rows pick bytes that the named charset itself lacks: 80 under iso-8859-1 must give the
  // euro sign of windows-1252, and 81 40 under gb2312 a character of the larger GBK.
  const struct {
    const char* label;
    std::string bytes;  // Q-encoded
    std::string text;
  } cases[] = {
      {"windows-31j", "=87=40=82=A0", "①あ"},
      {"x-sjis", "=82=A0", "あ"},
      {"Shift_JIS", "=87=40", "①"},
      {"x-euc-jp", "=A4=A2", "あ"},
      {"iso-2022-jp", "=1B$B$=22=1B(B", "あ"},
      {"x-gbk", "=C4=E3=BA=C3", "你好"},
      {"gb2312", "=C4=E3=81=40", "你丂"},
      {"big5", "=A4=A4", "中"},
      {"ks_c_5601-1987", "=C7=D1=81=41", "한갂"},
      {"euc-kr", "=C7=D1", "한"},
      {"x-mac-roman", "=8A", "ä"},
      {"x-mac-cyrillic", "=8F", "П"},
      {"koi8-r", "=F0=D2=C9=D7=C5=D4", "Привет"},
      {"iso-8859-1", "=80_=E9", "€ é"},
      {"us-ascii", "=E9", "é"},
      {"latin2", "=B1", "ą"},
      {"tis-620", "=A1", "ก"},
      {"iso-8859-9", "=FD", "ı"},
      {"x-cp1251", "=CF", "П"},
      {"windows-1256", "=C7", "ا"},
      {"iso-8859-8-i", "=F9", "ש"},
      {"cp866", "=8F", "П"},
      {"unicode-1-1-utf-8", "=C3=A9", "é"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decodedHeaderText(std::string("=?") + c.label + "?Q?" + c.bytes + "?="), c.text) << c.label;
}

}  // namespace
}  // namespace grelvane
