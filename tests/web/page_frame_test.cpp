/*
 * Pins the exact text that page templates turn into: pageFrameBuild for the common frame,
 * errorPageBuild for errors and loginPageBuild for the log-in page. Each test that needs templates
 * writes small ones into its own temporary folder, builds a page and compares it, so the order in
 * which markers are filled shows in the result. The LoginPage fixture adds a message file and a
 * session that its tests share in shape but not in state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/temp_program.h"
#include "web/login_page.h"
#include "web/page_frame.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

// Markers brought in by an earlier step are filled by later ones: top.inc's session and version
// markers, and the session marker inside the description, all end up filled. The template mixes
// upper and lower case to show that tags and markers are found in either.
TEST(PageFrame, FillsTopThenDescriptionOwnMarkersVersionAndSessionInThatOrder) {
  TempProgramFolder program(TempProgramFolder::Templates::None);
  program.write("data/top.inc", "<nav href='x?s=<!--SSSESSION-->'><!--ssVersion--></nav>");
  program.write("data/page.htm",
                "<HTML><HeAd><TITLE>Inbox</Title></HEAD><!--sstop--><h1><!--SSPAGEDESC--></h1>"
                "<!--first--><!--second--><!--SSTOP-->");
  // 27 minutes give a refresh after 27 * 60 = 1620 seconds and "(27m)" in the title.
  const FrameContext context{program.path("data"), std::string(64, 'S'), 27, false};
  // The first group comes before the version and session steps, the second after them.
  const std::string page = pageFrameBuild(
      context, "page.htm", "Inbox <!--SSSESSION-->",
      [](std::string& p) { markerReplace(p, "<!--FIRST-->", "[<!--SSVERSION-->]"); },
      [](std::string& p) { markerReplace(p, "<!--second-->", "[<!--SSSESSION-->]"); });
  const std::string nav = "<nav href='x?s=" + std::string(64, 'S') + "'>1.0.0</nav>";
  // The version marker put in by the first group became 1.0.0, while the session marker put in by
  // the second group stays, since the session step had already run. The navigation appears twice,
  // once for each top marker.
  EXPECT_EQ(page, "<HTML><head>\r\n<meta http-equiv='refresh' content='1620'>\r\n<TITLE>Inbox (27m)</title></HEAD>" +
                      nav + "<h1>Inbox " + std::string(64, 'S') + "</h1>[1.0.0][<!--SSSESSION-->]" + nav);
}

// The refresh is the minutes times 60, so 30 gives 1800 and 0 gives 0. With loginPageBusy set, the
// refresh stays but the title loses its minutes.
TEST(PageFrame, RefreshAndTitleFollowTheRemainingMinutes) {
  struct Case {
    int minutes;
    bool loginPageBusy;
    std::string page;
  } cases[] = {
      {0, false, "<head>\r\n<meta http-equiv='refresh' content='0'>\r\n<title>T (0m)</title>"},
      {30, true, "<head>\r\n<meta http-equiv='refresh' content='1800'>\r\n<title>T</title>"},
  };
  TempProgramFolder program(TempProgramFolder::Templates::None);
  program.write("data/t.htm", "<head><title>T</title>");
  for (const Case& c : cases)
    EXPECT_EQ(pageFrameBuild(FrameContext{program.path("data"), "", c.minutes, c.loginPageBusy}, "t.htm", ""), c.page);
  // A template that doesn't exist gives an empty page, not an error text.
  EXPECT_EQ(pageFrameBuild(FrameContext{program.path("data"), "", 5, false}, "missing.htm", "x"), "");
}

TEST(PageFrame, TheNavigationShowsTheCountsThatAreKnown) {
  TempProgramFolder program(TempProgramFolder::Templates::None);
  program.write("data/top.inc", "<a>SpamBox<!--SSSPAMBOXCOUNT--></a><a>Inbox<!--ssInboxCount--></a>");
  program.write("data/p.htm", "<!--SSTOP-->");
  FrameContext context{program.path("data"), "", 5, false};
  // A count that isn't set leaves nothing in place of its marker. That differs from a known count
  // of zero, which shows as "(0)" below.
  EXPECT_EQ(pageFrameBuild(context, "p.htm", ""), "<a>SpamBox</a><a>Inbox</a>");
  context.spamboxCount = 42;
  context.inboxCount = 0;
  EXPECT_EQ(pageFrameBuild(context, "p.htm", ""), "<a>SpamBox (42)</a><a>Inbox (0)</a>");
}

TEST(PageFrame, TheErrorPageHoldsTheMessageUnescaped) {
  // The message goes in as HTML, so a caller that passes text from outside has to escape it first.
  EXPECT_EQ(errorPageBuild("Cannot <b>log on</b>"),
            "<html><body><h2>Cannot <b>log on</b></h2>\r\n<a href='Javascript:history.back();'>Go Back</a>\r\n"
            "</body></html>");
}

class LoginPage : public ::testing::Test {
 protected:
  void SetUp() override {
    program.write("data/login.htm",
                  "<html><head><title>Login</title></head><body><table><!--SSINFO--><form action='login.cgi'>"
                  "<input name='POP_ACCOUNT'></form></table><!--ssversion--></body></html>");
    program.write("message.txt", "the message of last time");
  }
  std::string build(const std::string& notice = "") {
    return loginPageBuild(LoginPageSource{program.path("data"), program.path("message.txt")}, session, notice);
  }

  TempProgramFolder program{TempProgramFolder::Templates::None};
  WebSession session;
};

// The expected text runs from the form tag to the first input, so it also pins that the rows sit
// directly between the two.
std::string messageRows(const std::string& message) {
  return "<form action='login.cgi'>\r\n<tr><td colspan='2'>\r\n<p>" + message +
         "</p>\r\n</td></tr>\r\n<tr><td colspan='2'>&nbsp;</td></tr>\r\n<input";
}

TEST_F(LoginPage, TheMessageOfTheFileIsShownAsTextUnlessItIsAPage) {
  struct Case {
    std::optional<std::string> file;  // none: no message.txt
    std::string shown;                // the message row's text; "-" for no row
  } cases[] = {
      {"New version <b>1.1</b> out.<script>steal()</script>",
       "New version &lt;b&gt;1.1&lt;/b&gt; out.&lt;script&gt;steal()&lt;/script&gt;"},
      {"Line one\nLine two\r\nLine three", "Line one<br>\r\nLine two<br>\r\nLine three"},
      {"<HTML><body>Not found</body></html>", "-"},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Removes the file of SetUp or of the previous case, so that the case with no file really has
    // none.
    std::filesystem::remove(program.path("message.txt"));
    if (c.file) program.write("message.txt", *c.file);
    const std::string page = build();
    // A message that is itself an HTML page adds no row: the form tag is directly followed by the
    // input. An empty or absent file still gives a row, with empty text.
    if (c.shown == "-") EXPECT_NE(page.find("<form action='login.cgi'><input"), std::string::npos) << page;
    else EXPECT_NE(page.find(messageRows(c.shown)), std::string::npos) << page;
    EXPECT_NE(page.find("<title>Login</title>"), std::string::npos) << "no minutes in the login page's title";
    EXPECT_NE(page.find("</table>1.0.0</body>"), std::string::npos);
    // Without a notice the marker stays in the page.
    EXPECT_NE(page.find("<!--SSINFO-->"), std::string::npos);
  }
}

TEST_F(LoginPage, TheNoticeGoesInPlaceOfTheInfoMarker) {
  const std::string page = build("Your session has ended.");
  EXPECT_NE(page.find("<table><tr><td colspan='2'><p><b><i>\r\nYour session has ended.\r\n</i></b></p></td></tr>\r\n"
                      "<form"),
            std::string::npos)
      << page;
}

// The form tag is where the message rows go in; a template without it gives no page at all.
TEST_F(LoginPage, ATemplateWithoutAFormGivesAnEmptyPage) {
  program.write("data/login.htm", "<html><body>no form here</body></html>");
  EXPECT_EQ(build(), "");
}

}  // namespace
}  // namespace grelvane
