#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <memory>
#include <thread>

#include "app/startup.h"
#include "app/web_interface.h"
#include "support/recording_notice.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/loopback_socket.h"
#include "support/temp_program.h"
#include "web/web_listener.h"

namespace grelvane {
namespace {

using testing::runEventsFor;
using testing::runEventsUntil;

// A client on loopback that keeps what it receives and notes when the server closes.
class Client {
 public:
  explicit Client(int32_t port) {
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll().toStdString(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    socket.waitForConnected(5000);
  }
  void send(const std::string& bytes) {
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket.flush();
  }
  bool waitForClose(int ms = 5000) { return runEventsUntil([this] { return closed; }, ms); }

  QTcpSocket socket;
  std::string received;
  bool closed = false;
};

// A listener on a free port whose dispatcher answers with the path and keeps each request it got; a request for
// "later..." gets its answer only when the test hands one to its reply in `held`.
class Listening : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = std::make_unique<WebListener>(program.state().log, [this](const WebRequest& request, Reply reply) {
      requests.push_back(request);
      if (request.path.starts_with("later")) held.push_back(std::move(reply));
      else reply(HttpAnswer::html("answer to " + request.path));
    });
    listener->giveUpMs = 30000;
    ASSERT_TRUE(listener->listenerStart(port));
  }
  std::vector<std::string> logged() { return testing::loggedMessages(program.state().log); }
  bool inProgress(int count, int ms = 5000) {
    return runEventsUntil([this, count] { return listener->requestsInProgress() == count; }, ms);
  }

  testing::TempProgramFolder program;
  std::unique_ptr<WebListener> listener;
  std::vector<WebRequest> requests;
  std::vector<Reply> held;
  int32_t port = 17000;
};

const std::string kPost = "POST /login.cgi HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n";

TEST_F(Listening, AnswersWithStatusLineAndHeadersLogsAfterTheSendAndCloses) {
  Client client(port);
  client.send("GET /InDeX.htm?a=1&b=2 HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(client.waitForClose());
  const std::string body = "answer to InDeX.htm?a=1&b=2\r\n";
  EXPECT_EQ(client.received, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(body.size()) +
                                 "\r\nConnection: close\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
                                 "X-Frame-Options: DENY\r\n\r\n" + body);
  ASSERT_TRUE(runEventsUntil([this] { return !logged().empty(); }));
  EXPECT_EQ(logged().back(), "InDeX.htm?a=1&b=2 request complete!");
  EXPECT_TRUE(runEventsUntil([this] { return listener->connectionCount() == 0; })) << "the slot is given back";
}

TEST_F(Listening, TheSignInCallbacksCodeNeverReachesTheLog) {
  Client client(port);
  client.send("GET /OAuth2/Callback?code=one-time-code&state=s HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(client.waitForClose());
  ASSERT_TRUE(runEventsUntil([this] { return !logged().empty(); }));
  EXPECT_EQ(logged().back(), "OAuth2/Callback request complete!");
  EXPECT_EQ(requests.at(0).field("code"), "one-time-code") << "the route still gets it";
}

TEST_F(Listening, ABodySentApartOrByteByByteIsWaitedFor) {
  for (const bool byteByByte : {false, true}) {
    requests.clear();
    Client client(port);
    client.send(kPost);
    runEventsFor(100);
    EXPECT_TRUE(requests.empty()) << "the declared body is not in yet";
    for (const char c : std::string("POP_ACCOUNT")) {
      client.send(byteByByte ? std::string(1, c) : "");
      if (byteByByte) runEventsFor(2);
    }
    if (!byteByByte) client.send("POP_ACCOUNT");
    ASSERT_TRUE(client.waitForClose());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, kPost + "POP_ACCOUNT");
    EXPECT_EQ(requests[0].path, "login.cgi");
  }
}

TEST_F(Listening, ASilentClientHoldsBackNoOther) {
  Client silent(port);
  silent.send("GET /slow");
  Client fast(port);
  fast.send("GET /fast HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(fast.waitForClose(2000));
  EXPECT_FALSE(silent.closed);
  EXPECT_EQ(listener->requestsInProgress(), 1);
}

TEST_F(Listening, OtherMethodsAndLowerCaseGetNoAnswerAndStayOpenAfterTheWait) {
  listener->giveUpMs = 200;
  Client head(port);
  head.send("HEAD / HTTP/1.1\r\n\r\n");
  Client lower(port);
  lower.send("get / HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(inProgress(2));
  ASSERT_TRUE(inProgress(0));
  runEventsFor(100);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(head.received + lower.received, "");
  EXPECT_FALSE(head.closed || lower.closed) << "a given-up connection is not closed by the server";
}

TEST_F(Listening, ARequestThatNeverCompletesIsGivenUpAndNotDispatchedLater) {
  listener->giveUpMs = 200;
  Client client(port);
  client.send(kPost + "POP_");
  ASSERT_TRUE(inProgress(1));
  ASSERT_TRUE(inProgress(0));
  client.send("ACCOUNT");
  runEventsFor(200);
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(client.closed);
}

TEST_F(Listening, AnAnswerThatComesLaterHoldsBackNoOtherRequestAndKeepsItsSlot) {
  listener->giveUpMs = 100;  // the wait for the request ends with its arrival, not with its answer
  Client waiting(port);
  waiting.send("GET /later HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(runEventsUntil([this] { return held.size() == 1; }));
  Client other(port);
  other.send("GET /other HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(other.waitForClose());
  EXPECT_NE(other.received.find("answer to other"), std::string::npos);
  runEventsFor(200);
  EXPECT_FALSE(waiting.closed);
  EXPECT_EQ(listener->requestsInProgress(), 1);

  held[0](HttpAnswer::html("late answer"));
  ASSERT_TRUE(waiting.waitForClose());
  EXPECT_TRUE(waiting.received.starts_with("HTTP/1.1 200 OK\r\n")) << waiting.received;
  EXPECT_TRUE(waiting.received.ends_with("\r\n\r\nlate answer\r\n")) << waiting.received;
  ASSERT_TRUE(runEventsUntil([this] { return logged().size() == 2; }));
  EXPECT_EQ(logged(), (std::vector<std::string>{"other request complete!", "later request complete!"}));
  EXPECT_EQ(listener->requestsInProgress(), 0);
}

TEST_F(Listening, AnAnswerForAConnectionThatClosedMeanwhileIsDropped) {
  for (const bool listenerGone : {false, true}) {
    held.clear();
    Client leaving(port);
    leaving.send("GET /later HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(runEventsUntil([this] { return held.size() == 1; }));
    leaving.socket.abort();
    ASSERT_TRUE(runEventsUntil([this] { return listener->connectionCount() == 0; }));
    EXPECT_EQ(listener->requestsInProgress(), 0);
    if (listenerGone) listener.reset();
    held[0](HttpAnswer::html("too late"));
    runEventsFor(50);
    EXPECT_TRUE(logged().empty()) << "nothing was sent, so nothing is logged";
  }
}

TEST_F(Listening, ABodyAboveOneMebibyteIsRefusedAndTheConnectionClosed) {
  Client client(port);
  client.send("POST /configupdate.cgi HTTP/1.1\r\nContent-Length: 1048577\r\n\r\nabc");
  EXPECT_TRUE(client.waitForClose());
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(client.received, "");
  EXPECT_EQ(listener->requestsInProgress(), 0);
}

TEST_F(Listening, NinetyNineRequestsInProgressAndTheHundredthIsNotAccepted) {
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 99; ++i) {
    waiting.push_back(std::make_unique<Client>(port));
    waiting.back()->send("GET /wait");
    ASSERT_TRUE(inProgress(i + 1));
  }
  Client refused(port);
  refused.send("GET /refused HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(refused.waitForClose());
  EXPECT_EQ(refused.received, "");

  waiting.front()->socket.abort();
  ASSERT_TRUE(inProgress(98));
  Client accepted(port);
  accepted.send("GET /accepted HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(accepted.waitForClose());
  EXPECT_NE(accepted.received.find("answer to accepted"), std::string::npos);

  waiting.clear();
  EXPECT_TRUE(runEventsUntil([this] { return listener->connectionCount() == 0; })) << "every slot is given back";
}

// Each logged line yields, so other sends complete and peers leave inside it. Under a steady load from 50
// clients on threads of their own, each leaving as soon as its answer begins, every answer is still logged once.
TEST_F(Listening, ASteadyLoadIsAnsweredLoggedAndGivenBack) {
  constexpr int kThreads = 50, kRequestsEach = 400;
  std::atomic<int> answered = 0;
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t)
    clients.emplace_back([this, &answered] {
      for (int i = 0; i < kRequestsEach; ++i) {
        const int fd = testing::connectToLoopback(static_cast<uint16_t>(port));
        const std::string request = "GET /load HTTP/1.1\r\n\r\n";
        char reply[64];
        if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0 && ::recv(fd, reply, 64, 0) > 0)
          ++answered;
        if (fd >= 0) ::close(fd);
      }
    });
  const bool allAnswered = runEventsUntil([&] { return answered == kThreads * kRequestsEach; }, 60000);
  for (std::thread& client : clients) client.join();
  ASSERT_TRUE(allAnswered) << answered;
  ASSERT_TRUE(runEventsUntil([this] { return logged().size() == kThreads * kRequestsEach; })) << logged().size();
  EXPECT_TRUE(runEventsUntil([this] { return listener->connectionCount() == 0; }));
}

TEST(ListenerStart, ATakenPortMovesToTheNextFreeOneAndTheAddressShowsIt) {
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
  testing::TempProgramFolder program;
  AppState& state = program.state();
  state.settings.listenPort = taken.serverPort();
  WebInterface web(state);
  web.listenerStart();
  EXPECT_GT(state.settings.listenPort, taken.serverPort());
  EXPECT_NE(Program::startMessage(state).find("http://127.0.0.1:" + std::to_string(state.settings.listenPort)),
            std::string::npos);
  Client client(state.settings.listenPort);
  client.send("GET / HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(client.waitForClose());
  EXPECT_NE(client.received.find("Grelvane Login"), std::string::npos);
}

TEST(ListenerStart, PortZeroMeansEighty) {
  testing::TempProgramFolder program;
  WebListener listener(program.state().log, [](const WebRequest&, const Reply& reply) { reply(HttpAnswer{}); });
  int32_t port = 0;
  ASSERT_TRUE(listener.listenerStart(port));
  EXPECT_GE(port, 80) << "80, or the next free port when 80 is taken or needs rights we lack";
  Client client(port);
  EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
}

TEST(ListenerStart, APortBeyondTheLastOneGivesTheErrorBox) {
  testing::TempProgramFolder program;
  testing::RecordingNotice notice;
  WebListener listener(program.state().log, [](const WebRequest&, const Reply& reply) { reply(HttpAnswer{}); });
  for (const int32_t configured : {65536, -5}) {
    int32_t port = configured;
    EXPECT_FALSE(listener.listenerStart(port));
    EXPECT_EQ(port, configured);
  }
  EXPECT_EQ(notice.events, (std::vector<std::string>{"Error on loading winsock.", "Error on loading winsock."}));
}

}  // namespace
}  // namespace grelvane
