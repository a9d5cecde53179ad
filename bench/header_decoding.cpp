// Header decoding against GMime's own decoder, over generated headers whose text is known: each row counts the
// headers whose decoded text differs from the text that was encoded, for GMime's decoder and for ours, and the
// time per header of each. Generated from a fixed seed, so a run repeats the last one. No servers needed.
#include <gmime/gmime.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/ascii_text.h"
#include "mail/charset_text.h"
#include "mail/header_text.h"
#include "mail/message_parser.h"
#include "support/encoded_words.h"

namespace grelvane {
namespace {

using testing::base64Of;
using testing::qEncodedOf;

using Clock = std::chrono::steady_clock;

// legacyLabel may pair any of the words with any of the labels, so each charset listed must be
// able to hold every word of its language.
struct Language {
  const char* name;
  std::vector<std::string> words;
  std::vector<const char*> labels;  // labels of legacy charsets that hold these words
};

const std::vector<Language>& languages() {
  // Built on the first call and kept for the whole program, so the returned reference stays valid.
  static const std::vector<Language> all = {
      {"German", {"Tägliche", "Prüfung", "Grüße", "Bestätigung", "für", "Übersicht", "Lieferung", "März", "Größe"},
       {"iso-8859-1", "latin1", "windows-1252", "iso-8859-15", "x-mac-roman"}},
      {"French", {"Réunion", "équipe", "déjà", "été", "à", "propos", "Facture", "reçue", "prochaine", "étape"},
       {"iso-8859-1", "cp1252", "iso-8859-15", "x-mac-roman"}},
      {"Russian", {"Привет", "счёт", "оплата", "встреча", "завтра", "отчёт", "проект", "доставка"},
       {"koi8-r", "windows-1251", "x-cp1251", "iso-8859-5", "cp866", "x-mac-cyrillic"}},
      {"Korean", {"안녕하세요", "회의", "일정", "확인", "부탁드립니다", "보고서", "주문"},
       {"euc-kr", "ks_c_5601-1987", "windows-949"}},
      {"Japanese", {"会議", "のお知らせ", "確認", "お願いします", "請求書", "テスト", "発送"},
       {"shift_jis", "windows-31j", "x-sjis", "euc-jp", "x-euc-jp", "iso-2022-jp"}},
      {"Chinese", {"你好", "会议", "通知", "发票", "确认", "订单"}, {"gb2312", "gbk", "x-gbk", "gb18030"}},
      {"Greek", {"Καλημέρα", "συνάντηση", "τιμολόγιο", "παράδοση"}, {"iso-8859-7", "windows-1253"}},
  };
  return all;
}

// Unfolds and decodes with GMime. Both calls return strings the caller must free, and the trimmed
// text is copied before that happens.
std::string gmimeDecoded(const std::string& header) {
  char* unfolded = g_mime_utils_header_unfold(header.c_str());
  char* decoded = g_mime_utils_header_decode_text(nullptr, unfolded);
  std::string text(ascii::trimWhitespace(decoded ? decoded : ""));
  g_free(unfolded);
  g_free(decoded);
  return text;
}

// Unfolds by dropping only CR and LF, which leaves the space or tab that began the continuation
// line. The result is trimmed like GMime's, so outer whitespace cannot count as a difference.
std::string ourDecoded(const std::string& header) {
  std::string unfolded;
  for (char c : header)
    if (c != '\r' && c != '\n') unfolded += c;
  return std::string(ascii::trimWhitespace(decodedHeaderText(unfolded)));
}

// `text` is the UTF-8 that `header` was made from, and so the answer both decoders are held to.
struct Sample {
  std::string header, text;
};

class Generator {
 public:
  std::string subject(const Language& language, int words) {
    std::string text;
    for (int i = 0; i < words; ++i)
      text += (i ? " " : "") + language.words[random_() % language.words.size()];
    return text;
  }
  unsigned below(unsigned n) { return random_() % n; }

 private:
  // Every Generator starts from this seed and repeats the same sequence, so what a sample contains
  // depends on how many numbers were drawn before it.
  std::minstd_rand random_{20261218};
};

// UTF-8 words cut every few bytes, inside a character too; `form` picks each word's encoding.
Sample splitWords(Generator& generator, const Language& language, const std::function<int(Generator&)>& form) {
  // Two to seven words.
  const std::string text = generator.subject(language, 2 + static_cast<int>(generator.below(6)));
  std::string header;
  for (std::size_t at = 0; at < text.size();) {
    // Pieces are 4 to 23 bytes long; substr shortens the last one. A 5-byte piece of two-byte
    // Cyrillic letters ends halfway through the third letter, so a decoder must join the bytes of
    // neighbouring words before converting them to characters.
    const std::string_view piece = std::string_view(text).substr(at, 4 + generator.below(20));
    at += piece.size();
    const int kind = form(generator);  // 0 padded B, 1 unpadded B, 2 Q
    // The space between two encoded words is not part of the text, since decoding drops whitespace
    // there. Without padding, a 5-byte piece takes 7 base64 characters instead of 8.
    header += std::string(header.empty() ? "" : " ") + "=?utf-8?" + (kind == 2 ? "Q?" : "B?") +
              (kind == 2 ? qEncodedOf(piece) : base64Of(piece, kind == 0)) + "?=";
  }
  return {header, text};
}

// What GMime's encoder writes for a long subject, in the charset it picks.
Sample libraryWritten(Generator& generator, const Language& language) {
  const std::string text = generator.subject(language, 4 + static_cast<int>(generator.below(10)));
  // The null charset leaves the choice to GMime. Sample copies the result, which is then freed.
  char* encoded = g_mime_utils_header_encode_text(nullptr, text.c_str(), nullptr);
  Sample sample{encoded, text};
  g_free(encoded);
  return sample;
}

// One word in a legacy charset under one of the labels that mail programs write for it.
Sample legacyLabel(Generator& generator, const Language& language) {
  const char* label = language.labels[generator.below(static_cast<unsigned>(language.labels.size()))];
  const std::string text = generator.subject(language, 1 + static_cast<int>(generator.below(3)));
  // The conversion uses the name iconv knows, while the header below keeps the label as mail
  // programs write it; mapping it back is the decoder's task.
  const std::string charset = iconvCharsetName(label);
  gsize written = 0;
  // Gives null when the conversion fails, hence the empty string used in its place below. The
  // whole text goes into one encoded word, so no character is cut and the row is about labels
  // alone.
  char* bytes = g_convert(text.data(), static_cast<gssize>(text.size()), charset.c_str(), "UTF-8", nullptr,
                          &written, nullptr);
  Sample sample{std::string("=?") + label + "?B?" + base64Of(std::string_view(bytes ? bytes : "", written), true) +
                    "?=",
                text};
  g_free(bytes);
  return sample;
}

// Each decoder's time covers unfolding, decoding, trimming and the comparison. A header counts as
// wrong on any difference, however small. The samples must not be empty, because the averages
// divide by their number.
void report(const char* row, const std::vector<Sample>& samples) {
  int gmimeWrong = 0, ourWrong = 0;
  double gmimeSeconds = 0, ourSeconds = 0;
  for (const Sample& sample : samples) {
    auto start = Clock::now();
    gmimeWrong += gmimeDecoded(sample.header) != sample.text;
    gmimeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    ourWrong += ourDecoded(sample.header) != sample.text;
    ourSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double n = static_cast<double>(samples.size());
  // Seconds per header times 1e6 gives microseconds: 2,100 headers in 0.0042 s print as 2.00.
  std::printf("%-44s %6zu %8d %8d %9.2f %9.2f\n", row, samples.size(), gmimeWrong, ourWrong, gmimeSeconds / n * 1e6,
              ourSeconds / n * 1e6);
}

// Each call starts a fresh Generator, so a row does not depend on the rows before it. Within a row
// one sequence runs on through the languages, and reordering them changes the samples.
template <typename Make>
std::vector<Sample> samplesOf(int perLanguage, Make make) {
  std::vector<Sample> samples;
  Generator generator;
  for (const Language& language : languages())
    for (int i = 0; i < perLanguage; ++i) samples.push_back(make(generator, language));
  return samples;
}

}  // namespace
}  // namespace grelvane

int main() {
  using namespace grelvane;
  // GMime has to be initialised before the first call into it, and some samples are already made
  // with its encoder.
  ensureGmime();
  constexpr int kPerLanguage = 300;
  std::printf("%-44s %6s %8s %8s %9s %9s\n", "headers", "count", "GMime", "ours", "GMime us", "ours us");
  report("padded B words, cut every few bytes", samplesOf(kPerLanguage, [](Generator& g, const Language& l) {
           return splitWords(g, l, [](Generator&) { return 0; });
         }));
  // The form function draws no number here or in the row above, so both rows hold the same texts
  // with the same cuts and differ in padding only.
  report("unpadded B words, cut every few bytes", samplesOf(kPerLanguage, [](Generator& g, const Language& l) {
           return splitWords(g, l, [](Generator&) { return 1; });
         }));
  report("B and Q words mixed, cut every few bytes", samplesOf(kPerLanguage, [](Generator& g, const Language& l) {
           // Choosing the form draws a number for each piece, so these texts and cuts part from
           // those of the two rows above.
           return splitWords(g, l, [](Generator& r) { return static_cast<int>(r.below(3)); });
         }));
  report("long subjects as GMime's encoder writes them", samplesOf(kPerLanguage, libraryWritten));
  report("legacy charsets under mail programs' labels", samplesOf(kPerLanguage, legacyLabel));
  // Splits the encoder's figures by language. The generator starts anew for each, so the first
  // language repeats its samples from the combined row and the others get different ones.
  for (const Language& language : languages()) {
    const std::string row = std::string("  GMime's encoder, ") + language.name;
    std::vector<Sample> samples;
    Generator generator;
    for (int i = 0; i < kPerLanguage; ++i) samples.push_back(libraryWritten(generator, language));
    report(row.c_str(), samples);
  }
  return 0;
}
