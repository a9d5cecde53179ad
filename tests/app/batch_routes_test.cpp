// The program's batch routes reach the batches with the row tables of their own box page.
#include "app/web_interface.h"

#include <gtest/gtest.h>

#include <QDir>

#include "app/app_state.h"
#include "support/log_lines.h"
#include "support/recording_notice.h"
#include "support/gate_answer.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

TEST(BatchRoutes, ActOnTheRowsOfTheirOwnBoxPage) {
  testing::TempProgramFolder program;
  testing::RecordingNotice notice;
  AppState& state = program.state();
  QDir().mkpath(QString::fromStdString(program.path("spam")));
  program.write("spam/a1.txt", "From: a@spam.example\r\n\r\nx\r\n");
  program.write("spam/b2.txt", "From: b@spam.example\r\n\r\nx\r\n");
  state.spamboxRows.show(0, "a1", "a@spam.example");
  state.spamboxRows.show(1, "b2", "b@spam.example");
  state.inboxRows.show(1, "a1", "a@inbox.example");
  state.web.begin();
  WebInterface web(state);
  const std::string form = "SUBMIT3=DELETE&D1=1&END=1";
  auto post = [&](const std::string& route) {
    const std::string path = "/" + route + "?s=" + state.web.sessionId;
    return testing::gateAnswer(web.gate, webRequestMake(path, "POST " + path + " HTTP/1.1\r\n\r\n" + form, "127.0.0.1", true));
  };

  const auto spamboxAnswer = post("deleterestore.cgi");
  ASSERT_TRUE(spamboxAnswer);
  EXPECT_NE(spamboxAnswer->body.find("displayspambox.htm?s=" + state.web.sessionId), std::string::npos);
  EXPECT_TRUE(program.exists("spam/a1.txt"));
  EXPECT_FALSE(program.exists("spam/b2.txt"));

  const auto inboxAnswer = post("delete.cgi");  // no POP3 server is set
  ASSERT_TRUE(inboxAnswer);
  EXPECT_NE(inboxAnswer->body.find("displayinbox.htm?s=" + state.web.sessionId), std::string::npos);
  EXPECT_EQ(testing::loggedMessages(state.log).back(), "**Cannot log onto POP3 server!");
  EXPECT_TRUE(program.exists("spam/a1.txt"));
}

}  // namespace
}  // namespace grelvane
