// The program's batch routes reach the batches with the row tables of their own box page.
#include "app/web_interface.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <optional>

#include "app/app_state.h"
#include "support/log_lines.h"
#include "support/recording_notice.h"
#include "support/event_wait.h"
#include "support/gate_answer.h"
#include "support/temp_program.h"
#include "web/markup.h"

namespace grelvane {
namespace {

// Row 1 is b2 in the SpamBox table but a1 in the InBox table. The same form is sent to both
// routes, so a route that read the other page's table would act on another message and show up in
// the files left.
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
  // The session has to begin before a request is built, as each path carries its id.
  state.web.begin();
  WebInterface web(state);
  // D1 picks row 1, the second one shown; row 0 is left unpicked.
  const std::string form = "SUBMIT3=DELETE&D1=1&END=1";
  auto post = [&](const std::string& route) {
    const std::string path = "/" + route + "?s=" + state.web.sessionId;
    // The text starts with "POST ", which makes webRequestMake read the form after the blank line.
    // The fields are then s from the query, followed by the three of the form.
    return testing::gateAnswer(web.gate, webRequestMake(path, "POST " + path + " HTTP/1.1\r\n\r\n" + form, "127.0.0.1", true));
  };

  const auto spamboxAnswer = post("deleterestore.cgi");
  // Stops the test here if there is no answer, since the next lines look into it.
  ASSERT_TRUE(spamboxAnswer);
  // The way back to the box page keeps the session and carries a note naming the sender of the
  // deleted row, encoded as a query value.
  EXPECT_NE(spamboxAnswer->body.find("displayspambox.htm?s=" + state.web.sessionId + "&note=" +
                                     markup::queryValue("Deleted from the SpamBox: spam from b@spam.example")),
            std::string::npos);
  // Had the route used the InBox table, a1 would be the one gone.
  EXPECT_TRUE(program.exists("spam/a1.txt"));
  EXPECT_FALSE(program.exists("spam/b2.txt"));

  const auto inboxAnswer = post("delete.cgi");  // no POP3 server is set
  ASSERT_TRUE(inboxAnswer);
  EXPECT_NE(inboxAnswer->body.find("displayinbox.htm?s=" + state.web.sessionId), std::string::npos);
  // The attempt to reach a mail server shows that this route went for the InBox. The spam file a1
  // stays, although the InBox row has the same id.
  EXPECT_EQ(testing::loggedMessages(state.log).back(), "**Cannot log onto POP3 server!");
  EXPECT_TRUE(program.exists("spam/a1.txt"));
}

// While a batch waits out its pause, the rest of the interface is served; its redirect comes once its work is done.
TEST(BatchRoutes, AnswerAfterTheirPauseWhileOtherPagesAreServed) {
  // The batch is dispatched first and left pending, then a list page is asked for and has to be
  // answered in full before the batch is. After that the event loop runs until the batch has
  // answered.
  testing::TempProgramFolder program;
  AppState& state = program.state();
  QDir().mkpath(QString::fromStdString(program.path("spam")));
  program.write("spam/a1.txt", "From: a@spam.example\r\n\r\nx\r\n");
  // Gives the list page an address to be recognised by.
  program.write("data/friendlist.txt", "ann@x.org\r\n");
  state.spamboxRows.show(0, "a1", "a@spam.example");
  state.web.begin();
  WebInterface web(state);
  auto request = [&](const std::string& method, const std::string& route, const std::string& body) {
    const std::string path = "/" + route + "?s=" + state.web.sessionId;
    return webRequestMake(path, method + " " + path + " HTTP/1.1\r\n\r\n" + body, "127.0.0.1", true);
  };
  QElapsedTimer clock;
  clock.start();
  qint64 answeredAt = -1;
  std::optional<HttpAnswer> batchAnswer;
  // The reply is called later from the event loop and writes to locals of this test by reference,
  // so the wait for it has to stay inside the test.
  web.gate.dispatch(request("POST", "deleterestore.cgi", "SUBMIT3=DELETE&D0=1&END=1"),
                    [&](std::optional<HttpAnswer> given) {
                      batchAnswer = std::move(given);
                      answeredAt = clock.elapsed();
                    });

  const auto listPage = testing::gateAnswer(web.gate, request("GET", "displayfriendlist.htm", ""));
  ASSERT_TRUE(listPage);
  EXPECT_NE(listPage->body.find("ann@x.org"), std::string::npos);
  EXPECT_FALSE(batchAnswer) << "the list page did not wait for the batch";
  // The message is still there during the pause: the deletion comes after it, not before.
  EXPECT_TRUE(program.exists("spam/a1.txt"));
  ASSERT_TRUE(testing::runEventsUntil([&] { return batchAnswer.has_value(); }));
  // Milliseconds since just before the dispatch; an answer given without the pause would come far
  // below this.
  EXPECT_GE(answeredAt, 3500);
  EXPECT_NE(batchAnswer->body.find("displayspambox.htm?s=" + state.web.sessionId), std::string::npos);
  EXPECT_FALSE(program.exists("spam/a1.txt")) << "the redirect follows the work";
}

}  // namespace
}  // namespace grelvane
