#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <regex>
#include <string>

#include "pages/config_page.h"
#include "pages/list_pages.h"
#include "web/markup.h"
#include "pages/message_view.h"
#include "pages/spambox_page.h"

namespace grelvane {
namespace {

// Text from a message that tries to leave the place it is put in.
const char* const kHostile[] = {
    "\"><script>alert(1)</script>",
    "';alert(1);'",
    "\";alert(1);//",
    "&quot;;alert(1);//",
    "&#39;-alert(1)-&#39;",
    "</a><img src=x onerror=alert(1)>",
    "javascript:alert(1)",
    "a\\\";alert(1);//",
    "tab\tbreak</script>",
    "<!--SSSESSION--><!--SSTOP-->",
};

// The spam page's one row for a message whose every field is `value`.
std::string spamRowOf(const std::string& value, const std::string& search = "") {
  QTemporaryDir dir;
  std::ofstream(dir.filePath("spambox.htm").toStdString()) << "<!--SSSPAM-->";
  EventLog log(dir.filePath("Grelvane.log").toStdString());
  FrameContext frame{dir.path().toStdString(), std::string(64, 'S'), 30, false};
  Settings settings;
  ShownRows shown;
  BoxPageInput input{frame, settings, log, shown, search};
  const BoxRow row{value, value + "@example.com", value, value, "100", value};
  const BoxListing listing{[] { return 1; }, [&row](int) { return row; }};
  return spamboxPage(input, listing, 0);
}

// The page's markup without the row's texts: every tag and attribute the row is meant to have, and no other.
std::string tagsOf(const std::string& page) {
  static const std::regex tag("<[a-zA-Z/][^>]*>");
  std::string tags;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator(); ++it)
    tags += std::regex_replace(it->str(), std::regex("='[^']*'"), "=''") + "\n";
  return tags;
}

TEST(Escaping, MessageTextsStayInsideTheirPlaceOfTheBoxRow) {
  const std::string expectedTags = tagsOf(spamRowOf("plain"));
  for (const char* value : kHostile) {
    SCOPED_TRACE(value);
    const std::string row = spamRowOf(value);
    EXPECT_EQ(tagsOf(row), expectedTags);  // no tag, attribute or quote of the message's own
    EXPECT_EQ(row.find("<script"), std::string::npos);
    EXPECT_EQ(row.find("<img"), std::string::npos);
    EXPECT_EQ(row.find("<!--SS"), std::string::npos);  // no marker for the frame to fill

    // The onClick script: one string literal of letters, digits, escapes and harmless signs.
    std::smatch click;
    const std::regex onClick("onClick='form1\\.addtolist\\.value=\"([^\"']*)\";R0\\.checked=1;'");
    ASSERT_TRUE(std::regex_search(row, click, onClick));
    EXPECT_TRUE(std::regex_match(click[1].str(), std::regex("[a-z0-9 @._+\\-]*(\\\\x[0-9A-F]{2}[a-z0-9 @._+\\-]*)*")))
        << click[1];

    // The links carry the file name percent-encoded: no "/" or "." run that climbs out of the folder.
    std::smatch link;
    ASSERT_TRUE(std::regex_search(row, link, std::regex("href='displayspam\\.cgi\\?fn=([^']*)\\.txt&s=")));
    EXPECT_TRUE(std::regex_match(link[1].str(), std::regex("[A-Za-z0-9%._~-]*"))) << link[1];
  }
}

// A view of the SpamBox's templates, opened from a page that showed no row of it.
struct ViewPlace {
  ShownRows rows;
  MessageViewPlace place{FrameContext{GRELVANE_SOURCE_DIR "/data", std::string(64, 'S'), 30, false}, rows,
                         [](const MailMessage& message) { return "Spam: EnemyList \"" + message.subject + "\""; }};
};

// The view of a spam file whose header fields and body are all `value`.
std::string spamViewOf(const std::string& value) {
  QTemporaryDir dir;
  std::ofstream(dir.filePath("v.txt").toStdString(), std::ios::binary)
      << "From: " << value << " <a@x.example>\r\nTo: " << value << "\r\nSubject: " << value
      << "\r\nContent-Type: text/html\r\n\r\n" << value << "\r\n";
  EventLog log(dir.filePath("Grelvane.log").toStdString());
  const ViewPlace shown;
  // The frame's document is the message's place: it goes as one attribute value.
  return std::regex_replace(spamPage(dir.path().toStdString(), log, "v.txt", shown.place).body,
                            std::regex("srcdoc=\"[^\"]*\""), "srcdoc=\"\"");
}

TEST(Escaping, MessageTextsStayInsideTheirPlaceOfTheMessageView) {
  const std::string expectedTags = tagsOf(spamViewOf("plain"));
  for (const char* value : kHostile) {
    SCOPED_TRACE(value);
    const std::string page = spamViewOf(value);
    EXPECT_EQ(tagsOf(page), expectedTags);  // the message, even its HTML, only inside the frame's attribute
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  }
}

TEST(Escaping, ASearchTextStaysTextInTheEmptyStateAndTheField) {
  for (const char* value : kHostile) {
    SCOPED_TRACE(value);
    const std::string page = spamRowOf("plain", std::string(value) + "x");  // finds nothing
    EXPECT_NE(page.find("No message matches"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<!--SS"), std::string::npos);
  }
}

TEST(Escaping, AFileNameThatClimbsOutOfTheSpamFolderIsNotOpened) {
  QTemporaryDir dir;
  const std::string spamDir = dir.filePath("spam").toStdString();
  std::filesystem::create_directory(spamDir);
  std::ofstream(dir.filePath("secret.txt").toStdString()) << "Subject: secret\r\n\r\nsecret body\r\n";
  std::ofstream(spamDir + "/ok.txt") << "Subject: ok\r\n\r\nspam body\r\n";
  EventLog log(dir.filePath("Grelvane.log").toStdString());
  const ViewPlace shown;
  EXPECT_NE(spamPage(spamDir, log, "ok.txt", shown.place).body.find("spam body"), std::string::npos);
  for (const char* name : {"../secret.txt", "..\\secret.txt", "/etc/passwd", "..", "sub/ok.txt", "C:ok.txt",
                           "ok.txt/", "", "missing.txt", "ok"}) {
    SCOPED_TRACE(name);
    const HttpAnswer answer = spamPage(spamDir, log, name, shown.place);
    const std::string& page = answer.body;
    EXPECT_EQ(page.find("secret"), std::string::npos);
    EXPECT_TRUE(answer.extraHeaders.empty());  // the error page's link back must work
    EXPECT_NE(page.find("<h2>Requested email does not exist!</h2>"), std::string::npos);
  }
}

TEST(Escaping, ListEntriesSearchTextsAndSettingsAreShownAsText) {
  QTemporaryDir dir;
  const ProgramFolder folder{dir.path().toStdString()};
  std::filesystem::create_directory(folder.dataDir());
  std::ofstream(folder.dataFile("list.htm")) << "<!--SSLIST-->";
  std::ofstream(folder.dataFile("find.htm")) << "<!--ssFINDINLISTS-->";
  std::ofstream(folder.dataFile("config.htm")) << "<input value=\"<!--EMAIL_ADDRESS-->\">";
  const FrameContext frame{folder.dataDir(), std::string(64, 'S'), 30, false};
  EventLog log(dir.filePath("Grelvane.log").toStdString());
  for (const char* value : kHostile) {
    SCOPED_TRACE(value);
    std::ofstream(folder.dataFile("enemylist.txt")) << value << "\r\n";
    for (const std::string& page : {listPage(frame, folder, log, "EnemyList"), findPage(frame, folder, value)}) {
      EXPECT_EQ(page.find("<script"), std::string::npos);
      EXPECT_EQ(page.find("<img"), std::string::npos);
    }
    Settings settings;
    settings.EMAIL_ADDRESS = value;
    EXPECT_EQ(configPage(frame, settings, LiveSwitches{}), "<input value=\"" + markup::attribute(value) + "\">");
  }
}

}  // namespace
}  // namespace grelvane
