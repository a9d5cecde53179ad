/*
 * Checks the about box in two steps: the HTML text that AboutBox::content builds from the program
 * state, then the dialog that shows it. The state's listening port is changed in between, which
 * proves that the text is made when a box is constructed.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTextBrowser>

#include "app/app_state.h"
#include "dialogs/about_box.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

TEST(AboutBox, NamesTheVersionAndThePortReallyInUseEachTimeItOpens) {
  testing::TempProgramFolder program;
  AppState& state = program.state();
  state.settings.HTTP_PORT_CFG = "7000";
  // The two ports differ on purpose: the text must name this one, and 7000 may appear nowhere in
  // it.
  state.settings.listenPort = 7001;  // the listener moved on

  const std::string content = AboutBox::content(state);
  EXPECT_NE(content.find("<b>Grelvane</b> v1.0.0</p>"), std::string::npos);
  EXPECT_NE(content.find("Grelvane is currently listening to port 7001. To access on this PC use this URL: "
                         "<a href='http://127.0.0.1:7001' target='_blank'>http://127.0.0.1:7001</a></p>"),
            std::string::npos);
  EXPECT_EQ(content.find("7000"), std::string::npos);
  const std::string paragraph = "<p style='font-family: Verdana, Arial, Helvetica, sans-serif;font-size: 9pt;'>";
  std::size_t paragraphs = 0;
  // Each search starts one character past the last match, so the loop moves on and ends at npos.
  for (std::size_t at = content.find(paragraph); at != std::string::npos; at = content.find(paragraph, at + 1))
    ++paragraphs;
  EXPECT_EQ(paragraphs, 3u);

  state.settings.listenPort = 7002;
  AboutBox box(state);
  EXPECT_EQ(box.windowTitle(), "About Grelvane");
  EXPECT_EQ(box.size(), QSize(406, 284));
  auto* view = box.findChild<QTextBrowser*>("WebBrowser1");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->geometry(), QRect(8, 8, 385, 233));
  EXPECT_TRUE(view->openExternalLinks());
  EXPECT_TRUE(view->toPlainText().contains("listening to port 7002")) << "built anew on opening";
  auto* ok = box.findChild<QPushButton*>("cmdOK");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->geometry(), QRect(336, 248, 60, 23));
  box.show();
  // click() runs the connected slots before it returns, so the box must already be hidden on the
  // next line.
  ok->click();
  EXPECT_FALSE(box.isVisible());
}

}  // namespace
}  // namespace grelvane
