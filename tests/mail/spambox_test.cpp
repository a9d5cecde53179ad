/*
 * Checks how spam messages are stored as files and read back as a listing. writeSpamFile() turns a
 * UIDL into a file name and stores the text, SpamboxSnapshot::load() scans the folder into tables
 * ordered newest first, and spamFileOfName() leads from a listed name back to its file. The naming
 * rules tie these together: a listed name is the part of the file name before the first ".txt", so
 * different files can share one. Most tests write files with chosen times into a temporary program
 * folder, load a snapshot and compare its columns.
 */
#include "mail/spambox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>

#include "app/app_state.h"
#include "mail/mail_client.h"
#include "mail/message_date.h"
#include "support/file_size_limit.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

namespace fs = std::filesystem;

// A UIDL becomes a name by appending ".txt", and it is refused, never altered, when it does not
// qualify. The table admits printable ASCII without spaces or slashes of either kind, up to 70
// characters; "", "." and ".." are refused as well. Altering would be worse than refusing, since
// two UIDLs could then end up as the same file.
TEST(SpamFileNames, AUidlNamesAFileOnlyWhenItIsSafe) {
  struct Case {
    std::string uidl;
    std::optional<std::string> name;
  } cases[] = {
      {"00000001abcdef12", "00000001abcdef12.txt"},
      {"...", "....txt"},
      {"-rf", "-rf.txt"},
      {"a/b", std::nullopt},
      {"/etc", std::nullopt},
      {"a\\b", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"x.txt", "x.txt.txt"},
      {"x.TxT.y", "x.TxT.y.txt"},
      {"!~", "!~.txt"},
      {std::string(70, 'u'), std::string(70, 'u') + ".txt"},
      {std::string(71, 'u'), std::nullopt},
      {"a b", std::nullopt},
      {"a\x7f", std::nullopt},
      {"tab\t", std::nullopt},
      {"\xC0\xAF", std::nullopt},  // invalid UTF-8 of two messages must never fold into one name
      {"\xFE\xFF", std::nullopt},
      {"J\xC3\xBCrgen", std::nullopt},
  };
  // The embedded NUL case is built with an explicit length, because a plain literal would stop at
  // "a" and pass as a valid UIDL.
  for (const Case& c : cases) EXPECT_EQ(spamFileName(c.uidl), c.name) << c.uidl;
}

// The file must end in ".txt", but the name is cut at the first one: "a.txt.txt" is listed as "a",
// just like "a.txt". "a.txt.bak" contains ".txt" without ending in it and is not listed.
TEST(SpamFileNames, AFileEndingInTxtInAnyCaseIsListedByThePartBeforeTheFirstTxt) {
  struct Case {
    std::string file;
    bool listed;
    std::string name;
  } cases[] = {
      {"abc.txt", true, "abc"}, {".txt", true, ""},        {"X.TXT", true, "X"},     {"a.TxT", true, "a"},
      {"a.txt.txt", true, "a"}, {"a.TXT.txt", true, "a"},  {"a.txt.bak", false, ""}, {"txt", false, ""},
      {"a.eml", false, ""},     {"atxt", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isSpamFileName(c.file), c.listed) << c.file;
    // For files that are not listed the name column is only a filler and is not compared.
    if (c.listed) {
      EXPECT_EQ(spamNameOf(c.file), c.name) << c.file;
    }
  }
}

class SpamboxTest : public ::testing::Test {
 protected:
  void SetUp() override { QDir().mkpath(QString::fromStdString(spamDir())); }
  std::string spamDir() const { return program.path("spam"); }
  // Sets the time after writing, because the write itself stamps the file with the current time
  // and would undo the order a test asks for.
  void writeAt(const std::string& file, const std::string& text, fs::file_time_type when) {
    program.write("spam/" + file, text);
    fs::last_write_time(spamDir() + "/" + file, when);
  }
  static std::string message(const std::string& from, const std::string& subject) {
    return "From: " + from + "\r\nSubject: " + subject + "\r\nDate: Sat, 31 Jan 2004 21:05:00 +0000\r\n\r\nBody\r\n";
  }
  // Stops at count(), since slots beyond it can still hold entries of an earlier load.
  std::vector<std::string> names(const SpamboxSnapshot& snapshot) const {
    std::vector<std::string> result;
    for (int i = 0; i < snapshot.count(); ++i) result.push_back(snapshot.name(i));
    return result;
  }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
  SpamboxSnapshot snapshot;
  // An hour back, so that the offsets of up to 30 seconds used below do not reach into the future.
  const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(1);
};

TEST_F(SpamboxTest, WritingPutsTheWholeTextAndALineEndInPlace) {
  // The stored text gains a CR LF at its end, which is why the file read next is two bytes longer
  // than the text passed in.
  EXPECT_EQ(writeSpamFile(spamDir(), "u1", "From: a\r\n\r\nfirst"), "u1.txt");
  EXPECT_EQ(program.read("spam/u1.txt"), "From: a\r\n\r\nfirst\r\n");
  EXPECT_FALSE(writeSpamFile(spamDir(), "../u2", "x"));
  EXPECT_FALSE(writeSpamFile(program.path("no-such-folder"), "u3", "x"));
  // Hidden files are included so that a temporary file left by a refused or failed write would
  // show up.
  EXPECT_EQ(QDir(QString::fromStdString(spamDir())).entryList(QDir::Files | QDir::Hidden), QStringList{"u1.txt"});
  // The place where "../u2" would have landed had it been joined to the spam folder.
  EXPECT_FALSE(program.exists("u2.txt"));
}

// A server may hand a UIDL out again: the older copy may be the only one left, so it is never replaced by
// another text; the same text again replaces its own file.
TEST_F(SpamboxTest, AReusedUidlKeepsEveryDifferentTextAndTheViewsReachEachCopy) {
  // Traced in order: "first" takes u1.txt, "second" differs and takes u1-2.txt, "first" again
  // finds its own file, "third" goes past both to u1-3.txt, and "second" returns to u1-2.txt. A
  // repeated text therefore adds no file, and five writes leave three.
  const struct {
    std::string text, name;
  } writes[] = {
      {"From: a\r\n\r\nfirst", "u1.txt"},  {"From: b\r\n\r\nsecond", "u1-2.txt"},
      {"From: a\r\n\r\nfirst", "u1.txt"},  {"From: c\r\n\r\nthird", "u1-3.txt"},
      {"From: b\r\n\r\nsecond", "u1-2.txt"},
  };
  for (const auto& w : writes) {
    EXPECT_EQ(writeSpamFile(spamDir(), "u1", w.text), w.name);
    EXPECT_EQ(program.read("spam/" + w.name), w.text + "\r\n");
  }
  ASSERT_TRUE(snapshot.load(spamDir()));
  std::vector<std::string> listed = names(snapshot);
  // Sorted because the files are written moments apart, so their order by time is not fixed.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"u1", "u1-2", "u1-3"}));
  for (const std::string& name : listed) EXPECT_TRUE(program.exists("spam/" + name + ".txt"));
}

TEST_F(SpamboxTest, AFullDiskKeepsTheEarlierCopyAndLeavesNoCutFile) {
  ASSERT_TRUE(writeSpamFile(spamDir(), "u1", "From: a\r\n\r\nfirst"));
  {
    // Both texts exceed 4096 bytes, so the writes fail partway. u1 already has a copy and u2 has
    // none, which covers a failed extra copy and a failed first one. The limit ends with the
    // scope, before the checks.
    testing::FileSizeLimit limit(4096);
    EXPECT_FALSE(writeSpamFile(spamDir(), "u1", "From: a\r\n\r\n" + std::string(8192, 'b')));
    EXPECT_FALSE(writeSpamFile(spamDir(), "u2", "From: a\r\n\r\n" + std::string(8192, 'b')));
  }
  EXPECT_EQ(program.read("spam/u1.txt"), "From: a\r\n\r\nfirst\r\n");
  EXPECT_EQ(QDir(QString::fromStdString(spamDir())).entryList(QDir::Files | QDir::Hidden), QStringList{"u1.txt"});
}

// The views, restores and deletes reach the file that a listed name stands for, and never one of two that share it.
TEST_F(SpamboxTest, ANameReachesTheOneSpamFileItStandsFor) {
  // The names collide on purpose. "a" could mean a.txt or a.txt.txt, and the exact name plus
  // ".txt" wins. "twice" has two files and neither is exactly twice.txt, so it reaches none. "u"
  // is shared by nobody and reaches u.txt-2.txt.
  for (const char* file : {"plain.txt", "LOUD.TXT", "a.txt", "a.txt.txt", "twice.TXT", "twice.Txt", "u.txt-2.txt"})
    program.write(std::string("spam/") + file, "x");
  QDir().mkpath(QString::fromStdString(spamDir() + "/dir.txt"));
  program.write("outside.txt", "x");
  EXPECT_EQ(writeSpamFile(spamDir(), "id.TXT", "From: a\r\n\r\nb"), "id.TXT.txt");  // a UIDL holding ".txt"
  struct Case {
    std::string name;
    std::optional<std::string> file;
  } cases[] = {
      {"plain", "plain.txt"}, {"LOUD", "LOUD.TXT"},      {"a", "a.txt"},          {"a.txt", "a.txt.txt"},
      {"twice", std::nullopt}, {"u", "u.txt-2.txt"},     {"id", "id.TXT.txt"},    {"dir", std::nullopt},
      {"missing", std::nullopt}, {"../outside", std::nullopt}, {std::string("a\0b", 3), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(spamFileOfName(spamDir(), c.name), c.file) << c.name;
  ASSERT_TRUE(snapshot.load(spamDir()));
  // The seven files written above plus id.TXT.txt; the folder dir.txt and the file outside are not
  // counted.
  EXPECT_EQ(snapshot.count(), 8);
}

TEST_F(SpamboxTest, AnEmptyFolderListsNothingAndAMissingOneFails) {
  EXPECT_TRUE(snapshot.load(spamDir()));
  EXPECT_EQ(snapshot.count(), 0);
  EXPECT_FALSE(snapshot.load(program.path("missing")));
}

TEST_F(SpamboxTest, NewestFileFirstWithTheHeaderFieldsOfEachFile) {
  // Offsets of 0, 20, 30 and 10 seconds give the order LOUD, NEW, mid, old. The .eml file and the
  // folder share the name pattern only in part and must not appear, although the .eml file is as
  // new as LOUD.
  writeAt("old.txt", message("Old <old@junk.example>", "old offer"), base);
  writeAt("NEW.txt", message("New <new@junk.example>", "new offer"), base + std::chrono::seconds(20));
  writeAt("LOUD.TXT", message("x", "y"), base + std::chrono::seconds(30));
  writeAt("mid.txt", message("Mid <mid@junk.example>", "mid offer") + std::string(5000, 'b'),
          base + std::chrono::seconds(10));
  writeAt("other.eml", message("x", "y"), base + std::chrono::seconds(30));
  QDir().mkpath(QString::fromStdString(spamDir() + "/folder.txt"));
  ASSERT_TRUE(snapshot.load(spamDir()));
  ASSERT_EQ(names(snapshot), (std::vector<std::string>{"LOUD", "NEW", "mid", "old"}));
  EXPECT_EQ(snapshot.from(1), "new@junk.example");
  EXPECT_EQ(snapshot.subject(1), "new offer");
  EXPECT_EQ(snapshot.from(2), "mid@junk.example");
  // The 5000 extra body bytes must count: the size is that of the whole file, even though the
  // columns come from its headers.
  EXPECT_EQ(snapshot.size(2), std::to_string(fs::file_size(spamDir() + "/mid.txt")));
  EXPECT_EQ(snapshot.date(3), formatMessageDate(1075583100));
  EXPECT_EQ(snapshot.subject(3), "old offer");
}

TEST_F(SpamboxTest, OnlyTheHeaderBlockIsParsed) {
  // Pushes the Subject some 40000 bytes into the file, so a reader that takes one small block and
  // stops would miss it. Reading has to go on up to the blank line.
  const std::string longHeader = "X-Padding: " + std::string(40000, 'p') + "\n";
  writeAt("lf.txt", "From: a@lf.example\n" + longHeader + "Subject: LF lines\n\nSubject: not this\n", base);
  writeAt("crlf.txt", "From: b@crlf.example\r\nSubject: CRLF lines\r\n\r\nFrom: c@body.example\r\n",
          base + std::chrono::seconds(1));
  // Without a blank line the header block runs to the end of the file, and the last line counts
  // even without a line end.
  writeAt("headers.txt", "From: d@only.example\r\nSubject: no body", base + std::chrono::seconds(2));
  ASSERT_TRUE(snapshot.load(spamDir()));
  ASSERT_EQ(names(snapshot), (std::vector<std::string>{"headers", "crlf", "lf"}));
  EXPECT_EQ(snapshot.from(0), "d@only.example");
  EXPECT_EQ(snapshot.subject(0), "no body");
  EXPECT_EQ(snapshot.from(1), "b@crlf.example");
  EXPECT_EQ(snapshot.subject(1), "CRLF lines");
  EXPECT_EQ(snapshot.from(2), "a@lf.example");
  EXPECT_EQ(snapshot.subject(2), "LF lines");
  EXPECT_EQ(snapshot.size(2), std::to_string(fs::file_size(spamDir() + "/lf.txt")));
  // A message without a Date header gives an empty date, not the file's time.
  EXPECT_EQ(snapshot.date(2), "");
}

TEST_F(SpamboxTest, TheHeaderBlockGivesWhatTheWholeTextGives) {
  const std::string multipart =
      "From: =?UTF-8?B?R3LDvMOfZQ==?= <gruss@junk.example>\r\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe?= und mehr\r\n"
      "Date: Tue, 02 Mar 2004 08:30:00 -0500\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/alternative; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
      "Subject: not a header\r\n--b1\r\nContent-Type: text/html\r\n\r\n<p>hi</p>\r\n--b1--\r\n";
  const std::string texts[] = {multipart, message("Plain <plain@junk.example>", "plain"),
                               "Subject: no sender\n\nbody\n", "\r\nno headers at all\r\n"};
  // Each file is one second older than the one before, so row i of the snapshot is texts[i].
  for (std::size_t k = 0; k < std::size(texts); ++k)
    writeAt("m" + std::to_string(k) + ".txt", texts[k] + "\r\n", base - std::chrono::seconds(static_cast<long>(k)));
  ASSERT_TRUE(snapshot.load(spamDir()));
  ASSERT_EQ(snapshot.count(), static_cast<int>(std::size(texts)));
  for (int i = 0; i < snapshot.count(); ++i) {
    // Parses the complete file as the reference. Body parts with header-like lines must not make
    // the two results differ.
    const auto whole = MailClient::parseStoredText(program.read("spam/" + snapshot.name(i) + ".txt"));
    ASSERT_TRUE(whole) << i;
    EXPECT_EQ(snapshot.from(i), whole->sender) << i;
    EXPECT_EQ(snapshot.subject(i), whole->subject) << i;
    EXPECT_EQ(snapshot.date(i), formatMessageDate(whole->date)) << i;
    EXPECT_EQ(snapshot.size(i), std::to_string(whole->size)) << i;
  }
  EXPECT_EQ(snapshot.from(0), "gruss@junk.example");
  // The literal is split because "e" is a hex digit and would otherwise be read as part of the
  // \x9F escape.
  EXPECT_EQ(snapshot.subject(0), "Gr\xC3\xBC\xC3\x9F" "e und mehr");
}

TEST_F(SpamboxTest, FilesOfTheSameSecondKeepTheirListingOrder) {
  for (const std::string name : {"a", "b", "c"}) writeAt(name + ".txt", message("x@y", name), base);
  std::vector<std::string> listed;  // the order in which the folder listing returns them
  // The expected order is taken from the file system, as a directory iterator promises no
  // particular one.
  for (const auto& entry : fs::directory_iterator(spamDir())) listed.push_back(entry.path().stem().string());
  // Within one second, each later in the listing is written later: finer times would reverse the listing.
  const auto second = std::chrono::floor<std::chrono::seconds>(base);
  // Three files get 100, 200 and 300 ms past a whole second. Rounding base down first keeps them
  // all in the same second, so a comparison by seconds sees equal keys.
  for (std::size_t k = 0; k < listed.size(); ++k)
    fs::last_write_time(spamDir() + "/" + listed[k] + ".txt", second + std::chrono::milliseconds(100 * (k + 1)));
  ASSERT_TRUE(snapshot.load(spamDir()));
  // The sort turns three equal keys A, B, C into C, B, A; the reversal restores A, B, C.
  EXPECT_EQ(names(snapshot), listed);
}

TEST_F(SpamboxTest, ALoadNeverClearsTheTables) {
  // The first load fills rows 0 to 4 with m0 to m4. After three removals the second load
  // overwrites rows 0 and 1 with m3 and m4 and leaves the rest, so row 2 still reads "m2" and row
  // 4 still "s4", while count() says 2. Code that shows the listing has to go by count().
  for (int k = 0; k < 5; ++k)
    writeAt("m" + std::to_string(k) + ".txt", message("x@y", "s" + std::to_string(k)), base - std::chrono::seconds(k));
  ASSERT_TRUE(snapshot.load(spamDir()));
  for (int k = 0; k < 3; ++k) fs::remove(spamDir() + "/m" + std::to_string(k) + ".txt");
  ASSERT_TRUE(snapshot.load(spamDir()));
  EXPECT_EQ(snapshot.count(), 2);
  EXPECT_EQ(names(snapshot), (std::vector<std::string>{"m3", "m4"}));
  EXPECT_EQ(snapshot.name(2), "m2");
  EXPECT_EQ(snapshot.subject(4), "s4");
  // The tables have 10001 rows: index 10000 is the last, still empty here, and anything outside 0
  // to 10000 throws.
  EXPECT_EQ(snapshot.name(10000), "");
  EXPECT_THROW(snapshot.name(10001), std::out_of_range);
  EXPECT_THROW(snapshot.subject(-1), std::out_of_range);
}

TEST_F(SpamboxTest, TenThousandAndOneFilesFitOneMoreFails) {
  for (int k = 0; k < 10001; ++k) program.write("spam/f" + std::to_string(k) + ".txt", "From: x@y\r\n\r\n");
  ASSERT_TRUE(snapshot.load(spamDir()));
  EXPECT_EQ(snapshot.count(), 10001);
  EXPECT_EQ(countSpamFiles(spamDir()), 10001);
  // One file too many makes the load report failure, and the count stays at 10001 instead of
  // running past the tables.
  program.write("spam/f10001.txt", "From: x@y\r\n\r\n");
  EXPECT_FALSE(snapshot.load(spamDir()));
  EXPECT_EQ(snapshot.count(), 10001);
}

TEST_F(SpamboxTest, TheProgramsSnapshotReadsTheProgramFolder) {
  writeAt("u1.txt", message("x@y.example", "hello"), base);
  // Uses the snapshot owned by the program state rather than the fixture's, with the folder path
  // the program itself works out; finding u1 shows that both paths meet.
  SpamboxSnapshot& programs = program.state().spambox;
  ASSERT_TRUE(programs.load(program.state().folder.spamDir()));
  EXPECT_EQ(programs.count(), 1);
  EXPECT_EQ(programs.name(0), "u1");
  EXPECT_EQ(programs.from(0), "x@y.example");
  EXPECT_EQ(programs.subject(0), "hello");
  EXPECT_EQ(programs.date(0), formatMessageDate(1075583100));
  EXPECT_EQ(programs.size(0), std::to_string(message("x@y.example", "hello").size()));
}

}  // namespace
}  // namespace grelvane
