/*
 * Renders the spam box and inbox pages from rows held in memory and compares pieces of the HTML
 * with expected text. BoxPageFixture writes two tiny templates into a temporary folder and hands
 * the page functions a frame, settings, search text and a listing they pull rows from. Rendering
 * also fills a record of which message each check box stands for, and several tests read that
 * record after asking for a page. Rows, settings and search must therefore be set before the page
 * is requested. The last test goes a step further and feeds the text copied by a click on a sender
 * into the entry matcher.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "filter/entry_match.h"
#include "mail/message_parser.h"
#include "pages/inbox_page.h"
#include "pages/spambox_page.h"

namespace grelvane {
namespace {

// Appears in the expected paging, message and button links, so a page that drops or changes the
// session id fails the comparison.
const std::string kSession(64, 'S');

// Small templates: the frame's markers and each page's own, nothing else.
const char kSpamboxTemplate[] =
    "<html><head><title>S</title></head><body><!--SSPAGEDESC-->\n<table><!--SSSPAM--></table>"
    "<!--ssDRPRELEN-->/<!--ssRESTOREPRE-->/<!--ssDELETEPRE--></body></html>";
// There is no restore marker here, so a filled page ends in 1/D, where the spam box template gives
// 1/R/D. The slashes keep the replaced markers apart for the tests that compare this tail.
const char kInboxTemplate[] =
    "<html><head><title>I</title></head><body><!--SSPAGEDESC-->\n<table><!--SSINBOX--></table>"
    "<!--ssDRPRELEN-->/<!--ssDELETEPRE--></body></html>";

// The number goes into the id, sender and subject alike, so a test can tell which row it got.
// Searches rely on it too: "Subject 1" matches rows 1 and 10 to 19.
BoxRow numberedRow(int i) {
  const std::string n = std::to_string(i);
  return BoxRow{"uidl-" + n, "Sender " + n + " <s" + n + "@example.com>", "01-02-26 10:00 AM", "Subject " + n, "1000"};
}

// A box of rows in memory, templates in a temporary data folder.
class BoxPageFixture {
 public:
  BoxPageFixture() : log_(dir_.filePath("Grelvane.log").toStdString()) {
    frame_.dataDir = dir_.path().toStdString();
    frame_.sessionId = kSession;
    frame_.remainingMinutes = 30;
    writeFile("spambox.htm", kSpamboxTemplate);
    writeFile("inbox.htm", kInboxTemplate);
  }

  // Replaces earlier rows, and row i gets the number i, so box index and uidl agree.
  void fill(int count) {
    rows.clear();
    for (int i = 0; i < count; ++i) rows.push_back(numberedRow(i));
  }

  // The call has a side effect that tests use: it records the rows it rendered in shown. The start
  // is a row position, not a page number, and may be negative or past the end.
  std::string spambox(int16_t start) { return spamboxPage(input(), listing(), start); }
  std::string inbox(int16_t start) { return inboxPage(input(), listing(), start); }
  // Left empty, it filters nothing and the page covers the whole box.
  std::string search;
  const std::string& logText() const { return log_.windowText(); }

  Settings settings;
  ShownRows shown;
  std::vector<BoxRow> rows;

 private:
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // template is on disk before a page is built.
  void writeFile(const char* name, const char* text) { std::ofstream(frame_.dataDir + "/" + name) << text; }
  // Built anew on each call, so settings and search text changed since the last page take effect.
  // The optional owns the result, and the next call ends the life of the object returned before.
  BoxPageInput& input() {
    input_.emplace(BoxPageInput{frame_, settings, log_, shown, search});
    return *input_;
  }
  // Both callables capture this, so the listing must not outlive the fixture.
  BoxListing listing() {
    return BoxListing{[this] { return static_cast<int>(rows.size()); },
                      [this](int i) {
                        // A copy is taken so that setting its index leaves the stored row as the
                        // test wrote it. The index is the place in the whole box, which keeps
                        // check box names right when a search skips rows.
                        BoxRow row = rows.at(i);
                        row.index = i;
                        return row;
                      }};
  }

  // Must stay declared before log_: members are initialised in declaration order, and the log's
  // path is taken from this folder.
  QTemporaryDir dir_;
  FrameContext frame_;
  EventLog log_;
  std::optional<BoxPageInput> input_;
};

// Builds the link expected without a search; with one, the link also carries a q parameter. A
// negative start is written as it is, as in msg=-10.
std::string pagingLink(const char* page, int start, const char* label) {
  return "<a href='" + std::string(page) + "?s=" + kSession + "&msg=" + std::to_string(start) + "'><small>" + label +
         "</small></a>";
}

struct PagingCase {
  int count;
  int16_t start;
  int firstShown, lastShown;  // -1: no row
  int prevStart, nextStart;   // -1000: plain text, no link
  const char* showing;
};

// Negative starts do occur in links, so the mark for plain text has to be a number that no case
// links to.
constexpr int kPlain = -1000;

TEST(BoxPage, BoundsPagingAndShowingText) {
  // With 15 rows a page, a start past the end falls back to the last row: 100 of 42 becomes 41,
  // and Prev goes to 41 - 15 = 26. Start 5 gives Prev the start -10, which in turn is shown from
  // row 0. A box of exactly 15 has no Next, since row 15 does not exist. For an empty box the text
  // depends on the start: 0 gives "0 - 0" and -10 gives "1 - 0".
  const PagingCase cases[] = {
      {42, 0, 0, 14, kPlain, 15, " (showing 1 - 15 of 42)"},
      {42, 15, 15, 29, 0, 30, " (showing 16 - 30 of 42)"},
      {42, 30, 30, 41, 15, kPlain, " (showing 31 - 42 of 42)"},
      {42, 100, 41, 41, 26, kPlain, " (showing 42 - 42 of 42)"},
      {42, 5, 5, 19, -10, 20, " (showing 6 - 20 of 42)"},
      {42, -10, 0, 14, kPlain, 15, " (showing 1 - 15 of 42)"},
      {15, 0, 0, 14, kPlain, kPlain, " (showing 1 - 15 of 15)"},
      {0, 0, -1, -1, kPlain, kPlain, " (showing 0 - 0 of 0)"},
      {0, -10, -1, -1, kPlain, kPlain, " (showing 1 - 0 of 0)"},
  };
  for (const PagingCase& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", start " + std::to_string(c.start));
    BoxPageFixture box;
    box.fill(c.count);
    const std::string page = box.spambox(c.start);
    const std::string prev = c.prevStart == kPlain ? "<small>Prev</small>&nbsp;|&nbsp;"
                                                   : pagingLink("displayspambox.htm", c.prevStart, "Prev") +
                                                         "&nbsp;|&nbsp;";
    const std::string next =
        c.nextStart == kPlain ? "<small>Next</small>&nbsp;" : pagingLink("displayspambox.htm", c.nextStart, "Next");
    EXPECT_NE(page.find("<b>SpamBox</b>&nbsp;&nbsp;" + prev + next + c.showing + "\n"), std::string::npos) << page;
    // Goes through the whole box, so a row shown outside its page fails as surely as one left out.
    // The closing quote in the searched name keeps D1 from matching D15.
    for (int i = 0; i < c.count; ++i) {
      const bool shown = c.firstShown >= 0 && i >= c.firstShown && i <= c.lastShown;
      EXPECT_EQ(page.find("name='D" + std::to_string(i) + "'") != std::string::npos, shown) << "row " << i;
    }
    EXPECT_EQ(page.find("<tr class='empty'><td colspan='7'>No spam caught yet</td></tr>") != std::string::npos,
              c.count == 0);
  }
}

TEST(BoxPage, InboxPagesLinkToTheInbox) {
  BoxPageFixture box;
  box.fill(42);
  const std::string page = box.inbox(15);
  EXPECT_NE(page.find("<b>Inbox</b>&nbsp;&nbsp;" + pagingLink("displayinbox.htm", 0, "Prev") + "&nbsp;|&nbsp;" +
                      pagingLink("displayinbox.htm", 30, "Next") + " (showing 16 - 30 of 42)"),
            std::string::npos);
  EXPECT_NE(page.find("</table>1/D</body>"), std::string::npos);
}

// One apostrophe is written differently by place: &#39; in the title and the button value, \x27 in
// the script, %27 in links and check box values, and unchanged in visible text. The click also
// lower-cases the address, while the display keeps its letter case.
TEST(BoxPage, RowsAreBuiltPieceByPiece) {
  BoxPageFixture box;
  box.rows = {BoxRow{"a'b c", "Joe.O'Neil@Example.com", "03-04-26 09:15 PM", "Hello", "2620", "Joe \"Big\" O'Neil"}};
  // Without a new window the message link has no target and keeps a blank before its closing
  // bracket; the inbox row further down is built with the setting on.
  box.settings.NEW_WINDOW = false;
  const std::string sender =
      "<span class='clip' title='Joe &quot;Big&quot; O&#39;Neil &lt;Joe.O&#39;Neil@Example.com&gt;'>"
      "<span class='cut'>Joe.O'Neil@Example.com</span>"
      "<span class='whole' hidden>Joe &quot;Big&quot; O'Neil &lt;Joe.O'Neil@Example.com&gt;</span></span>";
  const std::string subject =
      "<span class='clip' title='Hello'><span class='cut'>Hello</span><span class='whole' hidden>Hello</span></span>";
  // The click also ticks R0, the row's restore box. The inbox row has no such box, so its script
  // only fills the field.
  const std::string spamRow =
      "<tr class='tableBGcolor2'>\r\n"
      "    <td valign='top'><a href='#addinput' onClick='form1.addtolist.value=\"joe.o\\x27neil@example.com\";"
      "R0.checked=1;'>" + sender + "</a>    </td>\r\n"
      "    <td>03-04-26 09:15 PM    </td>\r\n"
      "    <td><a href='displayspam.cgi?fn=a%27b%20c.txt&s=" + kSession + "' >" + subject + "</a>\r\n    </td>\r\n"
      "    <td align='right'> 2K    </td>\r\n"
      "    <td align='center' style='background-color:#3FE11F'>"
      "<input name='R0' type='checkbox' value='a%27b%20c'></td>\r\n"
      "    <td align='center' style='background-color:red'><input name='D0' type='checkbox' value='a%27b%20c'></td>\r\n"
      "    <td class='verdict'><button type='submit' class='restore' formaction='notspam.cgi?s=" + kSession +
      "' name='fn' value='a&#39;b c.txt'>Not spam</button></td>\r\n"
      "  </tr>\r\n";
  EXPECT_NE(box.spambox(0).find("<table>" + spamRow + "</table>1/R/D"), std::string::npos) << box.spambox(0);

  box.settings.NEW_WINDOW = true;
  const std::string inboxRow =
      "<tr class='tableBGcolor'>\r\n"
      "    <td valign='top'><a href='#addinput' onClick='form1.addtolist.value=\"joe.o\\x27neil@example.com\"'>" +
      sender + "</a>    </td>\r\n"
      "    <td>03-04-26 09:15 PM    </td>\r\n"
      "    <td><a href='displayemail.cgi?uidl=a%27b%20c&s=" + kSession + "' target='_blank'>" + subject +
      "</a>\r\n    </td>\r\n"
      "    <td align='right'> 2K    </td>\r\n"
      "    <td align='center' style='background-color:red'><input name='D0' type='checkbox' value='a%27b%20c'>\r\n"
      "    </td>\r\n"
      "    <td class='verdict'><button type='submit' class='danger' formaction='isspam.cgi?s=" + kSession +
      "' name='uidl' value='a&#39;b c'>Spam</button></td>\r\n"
      "  </tr>\r\n";
  EXPECT_NE(box.inbox(0).find("<table>" + inboxRow + "</table>"), std::string::npos) << box.inbox(0);
}

TEST(BoxPage, EmptySenderAndSubjectShowNone) {
  BoxPageFixture box;
  // The sender consists of quotes alone. They are dropped, which leaves nothing, so the cell shows
  // the none text without a link while the recorded sender stays empty.
  box.rows = {BoxRow{"abc", "\"'\"", "", "", "10"}};
  const std::string page = box.spambox(0);
  EXPECT_NE(page.find("    <td valign='top'>&lt;none&gt;    </td>\r\n"), std::string::npos);
  EXPECT_NE(page.find("target='_blank'>&lt;none&gt;</a>"), std::string::npos);
  EXPECT_EQ(box.shown.shownFrom.at(0), "");
}

// The subject is cut at 35 characters and the sender at 25. In UTF-8 those pieces take 39 and 37
// bytes, so a cut by bytes would end sooner and could split a letter.
TEST(BoxPage, TheCutCountsCharactersAndTheWholeTextStandsBesideIt) {
  BoxPageFixture box;
  const std::string subject = "Ünïcödé subject that is longer than thirty-five";
  box.rows = {BoxRow{"abc", "ääää.öööö.üüüü.aaaaaaaaaa@example.com", "", subject, "10", "Ann"}};
  const std::string page = box.spambox(0);
  EXPECT_NE(page.find("<span class='cut'>Ünïcödé subject that is longer than</span>"
                      "<span class='whole' hidden>" + subject + "</span>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<span class='cut'>ääää.öööö.üüüü.aaaaaaaaaa</span>"
                      "<span class='whole' hidden>Ann &lt;ääää.öööö.üüüü.aaaaaaaaaa@example.com&gt;</span>"),
            std::string::npos)
      << page;
}

TEST(BoxPage, LinkSizeRuleUsesTheRoundedSize) {
  struct SizeCase {
    bool ruleOn;
    const char* bytes;
    bool linked;
  };
  // 157724 / 1048 is exactly 150.5, which rounds to the even 150 and is still within the limit.
  // One byte more rounds to 151 and loses its link, unless the rule is off.
  const SizeCase cases[] = {
      {true, "157724", true}, {true, "157725", false}, {false, "157725", true}, {false, "99999999", true}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    BoxPageFixture box;
    box.settings.MAX_LINK_SIZE = 150;
    box.settings.MAX_LINK_SIZE_ON = c.ruleOn;
    box.rows = {BoxRow{"abc", "a@b.c", "", "Big one", c.bytes}};
    const std::string page = box.spambox(0);
    EXPECT_EQ(page.find("<a href='displayspam.cgi") != std::string::npos, c.linked);
    if (!c.linked) {
      EXPECT_NE(page.find("    <td><span class='clip' title='Big one'><span class='cut'>Big one</span>"
                          "<span class='whole' hidden>Big one</span></span>\r\n    </td>\r\n"),
                std::string::npos);
    }
  }
}

// Ties go to the even number: 2620 is 2.5 and gives 2, 3668 is 3.5 and gives 4. A result of zero
// is raised to 1, as for 524 (0.5) and empty text, but a negative one is kept and has no leading
// blank.
TEST(Bytes2KB, DividesBy1048AndRoundsHalfToEven) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", " 1K"},      {"524", " 1K"},      {"1571", " 1K"},      {"1572", " 2K"}, {"2620", " 2K"},
      {"3668", " 4K"},   {"150000", " 143K"}, {"157724", " 150K"}, {"-5240", "-5K"}, {"", " 1K"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(bytes2KB(bytes), text) << bytes;
}

TEST(BoxPage, RecordsWhatEachBoxStandsFor) {
  BoxPageFixture box;
  box.fill(42);
  // Row 20 lies on the page that starts at 15. Its recorded sender loses double quotes and
  // apostrophe alike, so it's becomes its.
  box.rows[20].from = "\"Quoted\" <it's@example.com>";
  box.spambox(15);
  EXPECT_EQ(box.shown.shownUidl.at(15), "uidl-15");
  EXPECT_EQ(box.shown.shownUidl.at(29), "uidl-29");
  EXPECT_EQ(box.shown.shownFrom.at(20), "Quoted <its@example.com>");
  EXPECT_EQ(box.shown.shownUidl.at(30), "");  // not shown, not written
}

// The rows a page shows, by their box index (the number of their check boxes).
std::vector<int> shownIndexes(const std::string& page, int count) {
  std::vector<int> shown;
  // Looks for the D box because both pages have one, while R boxes exist only in the spam box. The
  // result is in ascending order, so it can be compared with a plain list.
  for (int i = 0; i < count; ++i)
    if (page.find("name='D" + std::to_string(i) + "'") != std::string::npos) shown.push_back(i);
  return shown;
}

TEST(BoxPage, ASearchShowsTheRowsWhoseSenderOrSubjectHoldsIt) {
  // k2 holds its domain in ASCII form and k3 in Unicode, so the searches below can come from
  // either side of the conversion.
  const std::vector<BoxRow> rows = {
      {"k0", "ann@example.org", "", "Invoice 12", "10", "Ann Lee"},
      {"k1", "bob@shop.example", "", "Your order", "10", "Bob"},
      {"k2", "info@xn--bcher-kva.example", "", "Neue Bücher", "10", ""},
      {"k3", "joe@аррӏе.com", "", "Account locked", "10", "Apple"},
      {"k4", "news@example.org", "", "ANN's news", "10", ""},
  };
  struct Case {
    const char* search;
    std::vector<int> shown;
  } cases[] = {
      {"", {0, 1, 2, 3, 4}},
      {"ann", {0, 4}},           // name, and subject in another letter case
      {"  SHOP ", {1}},          // the address; blanks around it do not count
      {"bücher.example", {2}},   // the Unicode form shown beside the domain
      {"xn--80ak6aa92e", {3}},   // the ASCII form shown of a Unicode domain
      {"аррӏе", {3}},            // the domain as written
      {"order", {1}},
      {"nobody", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    BoxPageFixture box;
    box.rows = rows;
    box.search = c.search;
    const std::string page = box.inbox(0);
    EXPECT_EQ(shownIndexes(page, 5), c.shown);
    EXPECT_EQ(page.find("No message matches") != std::string::npos, c.shown.empty());
    // Records are kept under the box index, not the place among the rows found: for "order" the
    // only hit is recorded at 1, not 0.
    for (const int i : c.shown) EXPECT_EQ(box.shown.shownUidl.at(i), "k" + std::to_string(i));
  }
}

TEST(BoxPage, ASearchPagesThroughWhatItFoundAndItsLinksKeepIt) {
  BoxPageFixture box;
  box.fill(42);
  box.search = "Subject 1";  // 1 and 10 to 19: eleven rows
  box.settings.MESSAGES_PER_PAGE = 5;
  // Start and counts refer to the rows found: skipping five (1, 10, 11, 12, 13) leaves 14 to 18
  // for this page. Prev goes to 0 and Next to 10, the last hit. Check boxes still carry the box
  // index, as in R14.
  const std::string page = box.spambox(5);
  EXPECT_EQ(shownIndexes(page, 42), (std::vector<int>{14, 15, 16, 17, 18}));
  EXPECT_NE(page.find(" (showing 6 - 10 of 11)"), std::string::npos);
  EXPECT_NE(page.find("<a href='displayspambox.htm?s=" + kSession + "&msg=0&q=Subject%201'><small>Prev"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("&msg=10&q=Subject%201'><small>Next"), std::string::npos);
  EXPECT_NE(page.find("name='R14' type='checkbox' value='uidl-14'"), std::string::npos);
}

TEST(BoxPage, EmptyBoxesSaySo) {
  BoxPageFixture box;
  // The column spans differ because the spam box has one column more, for the restore boxes.
  EXPECT_NE(box.spambox(0).find("<tr class='empty'><td colspan='7'>No spam caught yet</td></tr>"), std::string::npos);
  EXPECT_NE(box.inbox(0).find("<tr class='empty'><td colspan='6'>The mailbox is empty</td></tr>"), std::string::npos);
  EXPECT_EQ(box.inbox(0).find(">none<"), std::string::npos);
}

// The add-to-list text that a click on the row's sender puts in the field, with the script's escapes undone.
std::string clickedText(const std::string& page) {
  // Reads the first sender link on the page, so the page must have one, and a test should render a
  // single row to know whose text it gets.
  const std::string start = "addtolist.value=\"";
  const std::size_t from = page.find(start) + start.size();
  const std::string escaped = page.substr(from, page.find('"', from) - from);
  std::string text;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped.compare(i, 2, "\\x") == 0) {
      text += static_cast<char>(std::stoi(escaped.substr(i + 2, 2), nullptr, 16));
      // Together with the loop's own step this passes the four characters of an escape: \x27 is
      // read as hexadecimal 27 and gives one apostrophe.
      i += 3;
    } else {
      text += escaped[i];
    }
  }
  return text;
}

// Takes the whole path from a From header through the parser and the page to the click. The copied
// text must work as a list entry against the same message, even where the row shows the domain in
// another form than the header.
TEST(BoxPage, AClickOnTheSenderCopiesWhatTheFriendListMatches) {
  struct Case {
    const char* fromHeader;
    const char* shown;  // a piece of the sender as the row shows it
  } cases[] = {
      {"Apple <joe@xn--80ak6aa92e.com>", "Apple &lt;joe@xn--80ak6aa92e.com&gt;"},
      {"=?utf-8?q?B=C3=BCcher?= <Info@XN--BCHER-KVA.example>", "Bücher &lt;Info@XN--BCHER-KVA.example&gt;"},
      {"joe@аррӏе.com", "joe@xn--80ak6aa92e.com"},
      {"\"O'Neil, Pat\" <pat.o'neil@example.org>", "O'Neil, Pat &lt;pat.o'neil@example.org&gt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromHeader);
    MailMessage message;
    readHeaderFields(std::string("From: ") + c.fromHeader + "\r\nSubject: s\r\n\r\n", message);
    BoxPageFixture box;
    box.rows = {BoxRow{"k", message.sender, "", message.subject, "10", message.senderName}};
    const std::string page = box.spambox(0);
    EXPECT_NE(page.find(c.shown), std::string::npos) << page;
    const std::string clicked = clickedText(page);
    // The header text is case-folded before matching, so the entry must match whatever letter case
    // the sender used, as in the header with Info@XN--BCHER-KVA.example.
    EXPECT_TRUE(EntryMatcher({clicked}).anyMatchIn(caseFold(message.from))) << clicked << " in " << message.from;
  }
}

}  // namespace
}  // namespace grelvane
