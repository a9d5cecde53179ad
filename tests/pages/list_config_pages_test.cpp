/*
 * Renders the list, find and config pages to strings and compares them with the exact text or
 * fragments they should hold. Each test but the last builds a PageFolder, writes small templates
 * or list files into its data folder and then calls listPage, findPage or configPage, which read
 * them from there. The templates hold little but markers with a bar between them, so the expected
 * string shows what each marker became. Files must be written before the page call, and a later
 * write replaces the earlier text. The last test reads the shipped config.htm instead and holds it
 * against settingRows().
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "pages/config_page.h"
#include "pages/list_pages.h"

namespace grelvane {
namespace {

// A program folder whose templates hold only their own markers.
class PageFolder {
 public:
  // Members are built in the order they are declared: dir_ gives folder its path and log reads
  // folder.root, so these three must keep that order. The data folder has to exist before write
  // can put a template into it.
  PageFolder() : folder{dir_.path().toStdString()} {
    std::filesystem::create_directory(folder.dataDir());
    frame = FrameContext{folder.dataDir(), std::string(64, 'S'), 30, false};
    write("list.htm", "<!--SSPAGEDESC-->|<!--sstype-->|<!--SSLIST-->|<!--SSDESC-->");
    write("find.htm", "<!--SSTYPE-->|<!--ssFINDINLISTS-->");
  }
  void write(const std::string& name, const std::string& text) const {
    // Binary mode keeps "\r\n" as given on every platform; text mode on Windows would turn it into
    // "\r\r\n". Opening the file also empties it, so a test can replace a template the constructor
    // wrote.
    std::ofstream(folder.dataFile(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    // A file that does not exist reads as "", which differs from the "\r\n" of a newly created
    // list.
    std::ifstream file(folder.dataFile(name), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  QTemporaryDir dir_;  // first: the folder lives in it

 public:
  ProgramFolder folder;
  FrameContext frame;
  EventLog log{folder.root + "/Grelvane.log"};
};

TEST(ListPage, ShowsTrimmedEntriesNumberedWithoutBlankLines) {
  PageFolder data;
  // Of six lines two are blank and take no number, so the entries count 0 to 3 without a gap. The
  // last entry already looks like an entity; its "&" is escaped again, so the browser shows it as
  // it stands in the file.
  data.write("friendlist.txt", "\r\n  alpha  \r\n\r\nbeta\r\n<b>&x\r\n&lt;b&gt;\r\n");
  EXPECT_EQ(listPage(data.frame, data.folder, data.log, "FriendList"),
            "FriendList|FriendList|<option value='0'>alpha</option>\r\n<option value='1'>beta</option>\r\n"
            "<option value='2'>&lt;b&gt;&amp;x</option>\r\n<option value='3'>&amp;lt;b&amp;gt;</option>\r\n|This is a list of emails (e.g., user@example.com) that "
            "you wish to NOT be treated as spam. You may also use a portion of an email (e.g., @domain.com or "
            "domain.com). Note that a EnemyListed email will be treated as spam even if it matches something in the "
            "FriendList. Generally, it is best NOT to add your own email address as many spammers try to trick "
            "filters by using it as the sender's address.");
}

TEST(ListPage, AMissingListFileIsCreatedWithOneEmptyLine) {
  PageFolder data;
  const std::string page = listPage(data.frame, data.folder, data.log, "SubjectList");
  // The cut at the last bar drops the description, which itself must hold no bar. What stays is
  // the title, the type and an empty option list.
  EXPECT_EQ(page.substr(0, page.rfind('|')), "SubjectList|SubjectList|");  // no options
  EXPECT_EQ(data.read("subjectlist.txt"), "\r\n");
}

// Each row's button names its entry, escaped wherever the entry stands; the filter keeps the rows that hold its
// text in any letter case.
TEST(ListPage, RowsNameTheirEntryAndTheFilterKeepsThoseThatHoldIt) {
  PageFolder data;
  // Replaces the constructor's list.htm, so the page now holds just the count, the filter and the
  // rows.
  data.write("list.htm", "<!--SSCOUNT-->|<!--SSFILTER-->|<!--SSENTRIES-->");
  data.write("enemylist.txt", "a\"b'<c>\r\n  Spam.Example  \r\n");
  const std::string all = listPage(data.frame, data.folder, data.log, "EnemyList");
  // Without a filter the middle field is empty and its two bars meet, so "||" marks the end of the
  // count.
  EXPECT_EQ(all.substr(0, all.find("||")), "2 entries");
  // The same entry is escaped in two ways: inside the title attribute the single quote becomes
  // "&#39;", while in the cell's text it stays as it is.
  EXPECT_NE(all.find("<td class=\"entry\" title=\"a&quot;b&#39;&lt;c&gt;\">a&quot;b'&lt;c&gt;</td>"),
            std::string::npos) << all;
  EXPECT_NE(all.find("name=\"entry\" value=\"a&quot;b&#39;&lt;c&gt;\">"), std::string::npos);
  // The button sends the trimmed entry, not the line with its spaces.
  EXPECT_NE(all.find("name=\"entry\" value=\"Spam.Example\">"), std::string::npos);
  EXPECT_NE(all.find("action=\"deletefromlist.cgi?s=" + std::string(64, 'S') + "\""), std::string::npos);

  // One entry holds the quote and the other holds "spam", but neither holds the two together, so 0
  // of 2 remain. The quote also shows that the filter text is escaped in the count, the field and
  // the empty row.
  const std::string filtered = listPage(data.frame, data.folder, data.log, "EnemyList", ListPageView{"sPAM\"", {}});
  EXPECT_EQ(filtered,
            "0 of 2 entries hold 'sPAM&quot;'|sPAM&quot;|<tr class=\"empty\"><td colspan=\"2\">"
            "No entry holds 'sPAM&quot;'.</td></tr>\r\n");
  const std::string one = listPage(data.frame, data.folder, data.log, "EnemyList", ListPageView{"spam", {}});
  // The second number counts the whole list, not just the rows that the filter kept.
  EXPECT_EQ(one.substr(0, one.find('|')), "1 of 2 entries hold 'spam'");
  EXPECT_EQ(one.find("a&quot;b"), std::string::npos);
}

TEST(ListPage, AnAddWaitingForConfirmationSaysWhatItWouldLetThrough) {
  PageFolder data;
  data.write("list.htm", "<!--SSCONFIRM-->");
  // The reach and the reason are given ready-made: the page only puts 3, 4 and the reason into
  // words and does not look into a SpamBox. The entry holds markup, so each place that repeats it
  // must escape it.
  const AddConfirmation asked{"<b>", EntryReach{3, 4}, "it is shorter than 4 characters"};
  const std::string page = listPage(data.frame, data.folder, data.log, "SubjectList", ListPageView{"", asked});
  EXPECT_NE(page.find("Add '&lt;b&gt;' to the SubjectList?"), std::string::npos) << page;
  EXPECT_NE(page.find("It would let through 3 of the 4 messages in the SpamBox: every message whose subject holds "
                      "'&lt;b&gt;'."), std::string::npos);
  EXPECT_NE(page.find("Asked because it is shorter than 4 characters."), std::string::npos);
  EXPECT_NE(page.find("<form method=\"post\" action=\"addtolist.cgi?s=" + std::string(64, 'S')), std::string::npos);
  // The form sends the same entry and list again with confirm set to 1, so the answer needs
  // nothing but this form's own fields.
  EXPECT_NE(page.find("name=\"addtolist\" value=\"&lt;b&gt;\"><input type=\"hidden\" name=\"type\" "
                      "value=\"SubjectList\"><input type=\"hidden\" name=\"confirm\" value=\"1\">"),
            std::string::npos);
  // With no add waiting, the marker is replaced by nothing.
  EXPECT_EQ(listPage(data.frame, data.folder, data.log, "SubjectList"), "");
}

TEST(FindPage, ReportsTheEntriesThatOccurInTheSearchText) {
  struct FindCase {
    const char* search;
    const char* friends;  // the FriendList section after its heading
  };
  const FindCase cases[] = {
      {"Big SPAMMER News", "- spammer<br>\r\n- spammer news<br>\r\n</p>\r\n"},
      {"spammer", "- spammer<br>\r\n</p>\r\n"},
      {"   ", "<i>No matches</i></p>\r\n"},
      {"", "<i>No matches</i></p>\r\n"},
      {"joe@a.com, ann@b.org", "- @b.org<br>\r\n- joe@a.com<br>\r\n</p>\r\n"},
      {"<x>", "<i>No matches</i></p>\r\n"},
  };
  PageFolder data;
  // The blank line matters: an empty entry would occur in any search text, yet no case expects a
  // match for it.
  data.write("friendlist.txt", "@b.org\r\n\r\njoe@a.com\r\nspammer\r\nspammer news\r\n");
  data.write("subjectlist.txt", "");
  data.write("enemylist.txt", "<x>\r\n");
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.search);
    // One side is a std::string so that the texts are compared; two const char pointers would
    // compare addresses.
    std::string shown = c.search == std::string("<x>") ? "&lt;x&gt;" : c.search;
    const std::string enemies =
        c.search == std::string("<x>") ? "- &lt;x&gt;<br>\r\n</p>\r\n" : "<i>No matches</i></p>\r\n";
    EXPECT_EQ(findPage(data.frame, data.folder, c.search),
              "Find in Lists|<p><b>Last search: </b>" + shown + "</p>\r\n<p><b>FriendList Matches:</b><br>\r\n" +
                  c.friends + "<p><b>SubjectList Matches:</b><br>\r\n<i>No matches</i></p>\r\n" +
                  "<p><b>EnemyList Matches:</b><br>\r\n" + enemies);
  }
}

TEST(ConfigPage, ShowsEverySettingWithPasswordsMasked) {
  PageFolder data;
  std::string markers;
  for (const char* name : {"ACTIVE", "TEST_MODE", "NEW_WINDOW", "MAX_LINK_SIZE_ON", "ALLOW_PLAIN_TEXT",
                           "HTTP_PORT_CFG", "CHECK_MIN", "SESSION_MIN", "EMAIL_ADDRESS", "POP_SERVER", "POP_ACCOUNT",
                           "POP_PASSWORD", "SMTP_SERVER", "SMTP_USER", "SMTP_PASSWORD", "MAX_SPAM_SIZE",
                           "MAX_LINK_SIZE", "MESSAGES_PER_PAGE", "MESSAGE_SERVER", "FRIEND_NEEDS_AUTH", "WATCH_STATUS"})
    markers += std::string("<!--") + name + "-->|";
  // The lower-case marker at the end shows that a marker is found in any letter case; it must give
  // the same value as ACTIVE at the start.
  data.write("config.htm", markers + "<!--active-->");

  Settings defaults;
  // ACTIVE and TEST_MODE follow the LiveSwitches, here false and true, not the settings. A
  // password that is not set stays an empty field instead of a mask, and an empty watch status
  // gives no span at all.
  EXPECT_EQ(configPage(data.frame, defaults, LiveSwitches{false, true, ""}),
            "|CHECKED|CHECKED|CHECKED||7000|30|30||||||||150|150|15||||");

  Settings custom;
  custom.EMAIL_ADDRESS = "me@home.test";
  custom.POP_PASSWORD = "s3cr3t";
  // The mask has one star for each character, not each byte: this password takes five bytes in
  // UTF-8 but shows four stars.
  custom.SMTP_PASSWORD = "päss";
  custom.NEW_WINDOW = custom.MAX_LINK_SIZE_ON = false;
  // The page shows a stored number as it is, even below the minimum of 1 that its range names; it
  // does not clamp.
  custom.MESSAGES_PER_PAGE = -3;
  custom.MESSAGE_SERVER = "127.0.0.1:8080";
  custom.ALLOW_PLAIN_TEXT = true;
  custom.FRIEND_NEEDS_AUTH = true;
  const std::string page = configPage(data.frame, custom, LiveSwitches{true, false, "Watching <Mail&Co>"});
  EXPECT_EQ(page,
            "CHECKED||||CHECKED|7000|30|30|me@home.test|||******|||****|150|150|-3|127.0.0.1:8080|CHECKED|"
            "<span class=\"hint\" id=\"watch-status\">Watching &lt;Mail&amp;Co&gt;</span>|CHECKED");
  // Looks for the password in the whole page, not only in its own field.
  EXPECT_EQ(page.find("s3cr3t"), std::string::npos);
}

TEST(ConfigPage, ShowsTheOAuth2SettingsTheSignInStateAndADeviceCodeEscaped) {
  PageFolder data;
  data.write("config.htm",
             "<!--OAUTH2_NONE-->|<!--OAUTH2_MICROSOFT-->|<!--OAUTH2_GOOGLE-->|<!--OAUTH2_CUSTOM-->|"
             "<!--OAUTH2_CLIENT_ID-->|<!--OAUTH2_CLIENT_SECRET-->|<!--OAUTH2_SCOPE-->|<!--OAUTH2_AUTHORIZE_URL-->|"
             "<!--OAUTH2_TOKEN_URL-->|<!--OAUTH2_DEVICE_URL-->|<!--OAUTH2_SIGN_IN_STATE-->|<!--OAUTH2_DEVICE_SIGN_IN-->|"
             "<!--OAUTH2_REDIRECT_URI-->");
  Settings custom;
  custom.OAUTH2_PROVIDER = "custom";
  // The quote would end the value attribute if it were not escaped; the "&" in the authorize URL
  // below tests the same for entities.
  custom.OAUTH2_CLIENT_ID = "app\"1";
  custom.OAUTH2_CLIENT_SECRET = "s3cr3t";
  custom.OAUTH2_SCOPE = "mail";
  custom.OAUTH2_AUTHORIZE_URL = "https://id.test/a?x=1&y=2";
  custom.OAUTH2_TOKEN_URL = "https://id.test/t";
  custom.OAUTH2_DEVICE_URL = "https://id.test/d";
  // The cases cover no sign-in at all, a finished one whose note takes the place of the code, a
  // pending one with a link and a code, and a pending one whose address is shown as plain text.
  struct Case {
    Settings settings;
    OAuth2PageState state;
    std::string page;
  } cases[] = {
      {Settings{}, {}, "SELECTED||||||||||Not signed in||"},
      {custom, {true, "", "", "The sign-in with the code is done.", "http://127.0.0.1:7000/oauth2/callback"},
       "|||SELECTED|app&quot;1|******|mail|https://id.test/a?x=1&amp;y=2|https://id.test/t|https://id.test/d|"
       "Signed in|<p id=\"oauth2-device\">The sign-in with the code is done.</p>|"
       "http://127.0.0.1:7000/oauth2/callback"},
      {custom, {false, "AB<CD", "https://id.test/v?u=\"x\"", "", "http://a/\"b"},
       "|||SELECTED|app&quot;1|******|mail|https://id.test/a?x=1&amp;y=2|https://id.test/t|https://id.test/d|"
       "Not signed in|<p id=\"oauth2-device\">To sign in, open <a href=\"https://id.test/v?u=&quot;x&quot;\" "
       "target=\"_blank\" rel=\"noopener noreferrer\">https://id.test/v?u=&quot;x&quot;</a> on any device and enter "
       "the code <b id=\"oauth2-user-code\">AB&lt;CD</b>.</p>|http://a/&quot;b"},
      // Only a web address becomes a link.
      {Settings{}, {false, "C", "javascript:alert(1)", "", ""},
       "SELECTED||||||||||Not signed in|<p id=\"oauth2-device\">To sign in, open javascript:alert(1) on any device "
       "and enter the code <b id=\"oauth2-user-code\">C</b>.</p>|"},
  };
  for (const Case& c : cases) EXPECT_EQ(configPage(data.frame, c.settings, LiveSwitches{}, c.state), c.page);
}

TEST(ConfigPage, NumberFieldsCarryTheRangesOfTheirSettings) {
  PageFolder data;
  data.write("config.htm", "<!--CHECK_MIN_RANGE-->|<!--SESSION_MIN_RANGE-->|<!--MAX_SPAM_SIZE_RANGE-->|"
                           "<!--HTTP_PORT_CFG_RANGE-->|<!--MESSAGES_PER_PAGE_RANGE-->");
  // The first pair goes to CHECK_MIN and the second to SESSION_MIN. The other three ranges do not
  // come from this argument and stay the same whatever is passed here.
  const MinuteBounds bounds{{5, 90}, {10, 60}};
  EXPECT_EQ(configPage(data.frame, Settings{}, LiveSwitches{}, {}, bounds),
            "min=\"5\" max=\"90\"|min=\"10\" max=\"60\"|min=\"10\" max=\"30000\"|min=\"1\" max=\"65535\"|"
            "min=\"1\" max=\"32767\"");
}

// A setting the forms edit is sent by the shipped page under its key; one the page shows has its marker there, and
// a number its range.
TEST(ConfigPage, TheShippedPageHasAFieldForEverySettingOfTheForms) {
  // The path is joined at compile time from the source folder, so this reads the shipped page and
  // no test template.
  std::ifstream file(GRELVANE_SOURCE_DIR "/data/config.htm", std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Stops here if the page could not be read, as otherwise the missing file would be reported once
  // for each key.
  ASSERT_FALSE(page.empty());
  for (const SettingRow& row : settingRows()) {
    const std::string key = row.key;
    // A choice is not looked for under its own key, since it can have one marker for each option,
    // as the provider markers in the OAuth2 test do. A setting that only the file can change needs
    // no marker either.
    const bool marked = row.edit != SettingEdit::fileOnly && !isChoice(row.kind);
    if (inForms(row)) {
      EXPECT_NE(page.find("name=\"" + key + "\""), std::string::npos) << key;
    }
    if (marked) {
      EXPECT_NE(page.find("<!--" + key + "-->"), std::string::npos) << key;
    }
    // The check is a plain text search, so config.htm must write type before id with one space
    // between them. A number setting added to settingRows() fails here until the page has both its
    // field and its range marker.
    if (row.kind == SettingKind::clamped || row.kind == SettingKind::count || row.kind == SettingKind::port) {
      EXPECT_NE(page.find("type=\"number\" id=\"" + key + "\""), std::string::npos) << key;
      EXPECT_NE(page.find("<!--" + key + "_RANGE-->"), std::string::npos) << key;
    }
  }
}

}  // namespace
}  // namespace grelvane
