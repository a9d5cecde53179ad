#include "filter/entry_match.h"

#include <gtest/gtest.h>

#include <random>

namespace grelvane {
namespace {

std::vector<std::string> folded(const std::vector<std::string>& entries) {
  std::vector<std::string> result;
  for (const std::string& entry : entries) result.push_back(caseFold(entry));
  return result;
}

bool plainRuleMatches(const std::vector<std::string>& entries, const std::string& text) {
  return firstMatchingEntry(folded(entries), caseFold(text)) >= 0;
}

TEST(CaseFold, FoldsUtf8CharactersAndKeepsOtherBytes) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"Joe@Example.COM", "joe@example.com"},
      {"\xC3\x84rger \xC3\x9C" "BER", "\xC3\xA4rger \xC3\xBC" "ber"},  // Ärger ÜBER
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},        // ΣΑΣ
      {"caf\xC9 MIX", "caf\xC9 mix"},                                  // Latin-1 É is not UTF-8: kept
      {"A\xFF\xC3\x89Z", "a\xFF\xC3\xA9z"},                            // a stray byte between characters
      {"\xC3", "\xC3"},                                                // a cut sequence
      {std::string("N\0U", 3), std::string("n\0u", 3)},
      {"  Blanks  ", "  blanks  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caseFold(c.text), c.expected) << c.text;
    EXPECT_EQ(caseFold(c.expected), c.expected) << "folding twice changes nothing: " << c.expected;
  }
}

TEST(EntryMatching, TrickyCasesAgreeWithThePlainRule) {
  struct Case {
    std::vector<std::string> entries;
    std::string text;
    long firstMatch;
  } cases[] = {
      {{}, "anything", -1},
      {{"", "   "}, "a   b", -1},                     // blank entries never match, not even blanks
      {{" foo"}, "xfoo", -1},                          // blanks around an entry are part of it
      {{" foo"}, "x foo", 0},
      {{"foo "}, "x foo", -1},
      {{"example.com"}, "e.com", -1},                  // longer than the text
      {{"EXAMPLE.COM"}, "joe@Mail.Example.com", 0},    // a domain in another case, inside a longer host name
      {{"abcd", "bc"}, "xabcex", 1},                   // the long entry fails where the short one matches
      {{"abcd", "bcx"}, "abcx", 1},                    // found through a failure link
      {{"bcd", "c"}, "bcx", 1},                        // an entry ending inside a longer partial match
      {{"she", "he", "hers"}, "ushers", 0},
      {{"aaa"}, "aa", -1},
      {{"aab"}, "aaab", 0},
      {{"zzz", "y", "x"}, "xy", 1},                    // the first match in list order, not in text order
      {{"m\xC3\xBCller"}, "Hans M\xC3\x9CLLER <h@x.de>", 0},
      {{"\xE9"}, "caf\xC9", -1},                       // 8-bit bytes that are not UTF-8 keep their case
      {{"\xE9"}, "caf\xE9", 0},
      {{"\xA9"}, "caf\xC3\xA9", 0},                    // bytes compare as bytes
      {{std::string("a\0b", 3)}, std::string("xa\0bx", 5), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstMatchingEntry(folded(c.entries), caseFold(c.text)), c.firstMatch) << c.text;
    EXPECT_EQ(EntryMatcher(c.entries).anyMatchIn(caseFold(c.text)), c.firstMatch >= 0) << c.text;
  }
}

TEST(EntryMatching, AutomatonAgreesWithThePlainRuleOnRandomListsAndTexts) {
  // A small alphabet makes overlaps, repeats and partial matches common; it holds blanks, both letter cases,
  // a two-byte character in both cases and a byte that is not UTF-8.
  const std::vector<std::string> pieces = {"a", "b", "A", "B", " ", "\xC3\xA9", "\xC3\x89", "\xFF", "@"};
  std::mt19937 random(20240601);
  auto randomText = [&](int maxPieces) {
    std::string text;
    const int n = std::uniform_int_distribution<int>(0, maxPieces)(random);
    for (int k = 0; k < n; ++k) text += pieces[random() % pieces.size()];
    return text;
  };
  int matches = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> entries(std::uniform_int_distribution<int>(0, 12)(random));
    for (std::string& entry : entries) entry = randomText(5);
    const EntryMatcher matcher(entries);
    for (int t = 0; t < 10; ++t) {
      const std::string text = randomText(25);
      const bool expected = plainRuleMatches(entries, text);
      matches += expected;
      ASSERT_EQ(matcher.anyMatchIn(caseFold(text)), expected) << "text '" << text << "', round " << round;
    }
  }
  EXPECT_GT(matches, 3000);  // both answers were exercised
  EXPECT_LT(matches, 27000);
}

}  // namespace
}  // namespace grelvane
