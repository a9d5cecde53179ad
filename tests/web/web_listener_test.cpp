#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QTcpServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/startup.h"
#include "app/web_interface.h"
#include "support/recording_notice.h"
#include "support/event_wait.h"
#include "support/log_lines.h"
#include "support/loopback_socket.h"
#include "support/temp_program.h"
#include "support/test_certificates.h"
#include "web/web_listener.h"
#include "web/web_tls.h"

namespace grelvane {
namespace {

using testing::runEventsFor;
using testing::runEventsUntil;

// A client on loopback that keeps what it receives and notes when the server closes. Each address of 127/8 is a
// peer of its own.
class Client {
 public:
  // The handlers are connected before the socket is, so no early data or close is missed. They
  // capture this, so a Client has to stay where it was built; tests with many of them keep them in
  // unique_ptr. Binding comes before connecting because it fixes the source address the listener
  // sees as the peer.
  explicit Client(int32_t port, const char* from = "127.0.0.1") {
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll().toStdString(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
    socket.bind(QHostAddress(from));
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    // The kernel completes the handshake from the listen queue, so this can return before the
    // listener has accepted anything. The result is not checked here; a failed connection shows in
    // the expectations of the test.
    socket.waitForConnected(5000);
  }
  // The flush hands the bytes to the system without waiting for the event loop. An empty string
  // sends nothing, which the tests use to keep a connection idle.
  void send(const std::string& bytes) {
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket.flush();
  }
  bool waitForClose(int ms = 5000) { return runEventsUntil([this] { return closed; }, ms); }

  QTcpSocket socket;
  std::string received;
  // Becomes true as well when the client itself aborts, because QTcpSocket then emits disconnected
  // too.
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
    // Long enough that the 5 second waits below run out first, so a close seen in a test is not
    // the give-up time at work unless that test shortens it.
    listener->giveUpMs = 30000;
    ASSERT_TRUE(listener->listenerStart(port));
  }
  std::vector<std::string> logged() { return testing::loggedMessages(program.state().log); }
  // Waits for exactly this count, not for at least this many. Calling it after each new connection
  // also makes the listener take them in a known order.
  bool inProgress(int count, int ms = 5000) {
    return runEventsUntil([this, count] { return listener->requestsInProgress() == count; }, ms);
  }

  // Declared before the listener so that it is destroyed after it, and the log given to the
  // listener outlives it.
  testing::TempProgramFolder program;
  std::unique_ptr<WebListener> listener;
  std::vector<WebRequest> requests;
  std::vector<Reply> held;
  int32_t port = 17000;
};

// Headers only. The declared 11 bytes are the length of "POP_ACCOUNT", which the tests send
// afterwards, whole, in pieces or not fully.
const std::string kPost = "POST /login.cgi HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\n";

TEST_F(Listening, AnswersWithStatusLineAndHeadersLogsAfterTheSendAndCloses) {
  Client client(port);
  client.send("GET /InDeX.htm?a=1&b=2 HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(client.waitForClose());
  // The path reaches the dispatcher without its leading slash and with its case kept. The line
  // break after the text belongs to the body, so Content-Length here is 27 + 2 = 29.
  const std::string body = "answer to InDeX.htm?a=1&b=2\r\n";
  EXPECT_EQ(client.received, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(body.size()) +
                                 "\r\nConnection: close\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
                                 "X-Frame-Options: DENY\r\n\r\n" + body);
  // The client can see the close before the log line is there, so the line needs a wait of its
  // own.
  ASSERT_TRUE(runEventsUntil([this] { return !logged().empty(); }));
  EXPECT_EQ(logged().back(), "InDeX.htm?a=1&b=2 request complete!");
  EXPECT_TRUE(runEventsUntil([this] { return listener->connectionCount() == 0; })) << "the slot is given back";
}

TEST_F(Listening, NoCodePasswordOrSessionIdReachesTheLog) {
  // The third case carries this id twice: under x it is expected as ****, while the s parameter is
  // expected to be missing from the line altogether.
  const std::string id(64, 'Q');
  const std::pair<std::string, std::string> cases[] = {
      {"/OAuth2/Callback?code=one-time-code&state=s", "OAuth2/Callback"},
      {"/login.cgi?POP_ACCOUNT=alice&POP_PASSWORD=secret", "login.cgi"},
      {"/config.htm?x=" + id + "&s=" + id, "config.htm?x=****"},
  };
  for (const auto& [path, shown] : cases) {
    Client client(port);
    client.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(client.waitForClose());
    ASSERT_TRUE(runEventsUntil([this, &shown] { return logged().back() == shown + " request complete!"; }))
        << logged().back();
  }
  EXPECT_EQ(requests.at(0).field("code"), "one-time-code") << "the route still gets it";
}

TEST_F(Listening, ABodySentApartOrByteByByteIsWaitedFor) {
  for (const bool byteByByte : {false, true}) {
    requests.clear();
    Client client(port);
    client.send(kPost);
    // Gives the listener time to act on the headers alone. Without this pause, a listener that
    // ignored Content-Length could go unnoticed because the body would follow at once.
    runEventsFor(100);
    EXPECT_TRUE(requests.empty()) << "the declared body is not in yet";
    // In the first pass these sends are empty and the whole body follows after the loop. In the
    // second, the pause after each byte lets the listener read it before the next one arrives.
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
  // The one still counted is the silent client with its unfinished request line; the answered one
  // has already left the count.
  EXPECT_EQ(listener->requestsInProgress(), 1);
}

TEST_F(Listening, WhatIsNoRequestInTimeIsClosedUnansweredAndNeverDispatched) {
  listener->giveUpMs = 200;
  // Four ways to be no request: a method that is not served, a method in lower case, a body with 4
  // of its 11 bytes, and nothing at all.
  for (const std::string& sent : std::vector<std::string>{"HEAD / HTTP/1.1\r\n\r\n", "get / HTTP/1.1\r\n\r\n",
                                                         kPost + "POP_", ""}) {
    Client client(port);
    client.send(sent);
    // Shows that the connection is held and waited on first, so the close that follows comes from
    // the time limit.
    ASSERT_TRUE(inProgress(1)) << sent;
    EXPECT_TRUE(client.waitForClose()) << sent;
    // Would complete the POST, since 4 + 7 = 11 bytes. Sent after the close, it must not bring the
    // request back to life.
    client.send("ACCOUNT");
    runEventsFor(50);
    EXPECT_TRUE(requests.empty()) << sent;
    EXPECT_EQ(client.received, "") << sent;
    EXPECT_EQ(listener->requestsInProgress(), 0);
  }
  EXPECT_TRUE(runEventsUntil([this] { return listener->connectionCount() == 0; }));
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
  // Twice the give-up time, so a timer still running for the answered-later request would have
  // closed it by now.
  runEventsFor(200);
  EXPECT_FALSE(waiting.closed);
  EXPECT_EQ(listener->requestsInProgress(), 1);

  // The reply is called from the test, long after the dispatcher returned, and still has to reach
  // the right connection.
  held[0](HttpAnswer::html("late answer"));
  ASSERT_TRUE(waiting.waitForClose());
  EXPECT_TRUE(waiting.received.starts_with("HTTP/1.1 200 OK\r\n")) << waiting.received;
  EXPECT_TRUE(waiting.received.ends_with("\r\n\r\nlate answer\r\n")) << waiting.received;
  ASSERT_TRUE(runEventsUntil([this] { return logged().size() == 2; }));
  // Lines follow the order in which answers were sent, not the order of arrival: "later" came in
  // first and is logged last.
  EXPECT_EQ(logged(), (std::vector<std::string>{"other request complete!", "later request complete!"}));
  EXPECT_EQ(listener->requestsInProgress(), 0);
}

TEST_F(Listening, AnAnswerForAConnectionThatClosedMeanwhileIsDropped) {
  // The pass without a listener has to come last, because it destroys the one that the fixture
  // started and no client could connect afterwards.
  for (const bool listenerGone : {false, true}) {
    held.clear();
    Client leaving(port);
    leaving.send("GET /later HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(runEventsUntil([this] { return held.size() == 1; }));
    leaving.socket.abort();
    ASSERT_TRUE(runEventsUntil([this] { return listener->connectionCount() == 0; }));
    EXPECT_EQ(listener->requestsInProgress(), 0);
    // The reply in held now outlives both its connection and the listener, so calling it must not
    // depend on either being there.
    if (listenerGone) listener.reset();
    held[0](HttpAnswer::html("too late"));
    runEventsFor(50);
    EXPECT_TRUE(logged().empty()) << "nothing was sent, so nothing is logged";
  }
}

TEST_F(Listening, ABodyAboveOneMebibyteIsRefusedAndTheConnectionClosed) {
  Client client(port);
  // The limit is 1024 * 1024 = 1048576 and this declares one byte more. Only three bytes of body
  // are sent, so the refusal has to come from the declared length.
  client.send("POST /configupdate.cgi HTTP/1.1\r\nContent-Length: 1048577\r\n\r\nabc");
  EXPECT_TRUE(client.waitForClose());
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(client.received, "");
  EXPECT_EQ(listener->requestsInProgress(), 0);
}

// From seven addresses, so that no one address is over its share.
TEST_F(Listening, NinetyNineRequestsInProgressAndTheHundredthTakesAnIdlePlaceOrNone) {
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 99; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i / 15);
    waiting.push_back(std::make_unique<Client>(port, from.c_str()));
    // Number 40 stays idle and the others begin a request without finishing it. That makes it the
    // one connection that may be pushed out.
    waiting.back()->send(i == 40 ? "" : "GET /wait");
    ASSERT_TRUE(inProgress(i + 1));
  }
  // False covers both a close without an answer and no close in time. The address is one that the
  // waiting clients do not use, so its own share plays no part.
  const auto answered = [this](const char* path) {
    Client client(port, "127.0.0.100");
    client.send("GET /" + std::string(path) + " HTTP/1.1\r\n\r\n");
    return client.waitForClose() && client.received.find(std::string("answer to ") + path) != std::string::npos;
  };
  EXPECT_TRUE(answered("accepted"));
  EXPECT_TRUE(waiting[40]->waitForClose()) << "the idle one made room";
  // Refills the free place with a connection that has begun a request, so that no idle one is left
  // to give way.
  waiting[40] = std::make_unique<Client>(port, "127.0.0.100");
  waiting[40]->send("GET /wait");
  ASSERT_TRUE(inProgress(99));

  EXPECT_FALSE(answered("refused")) << "every place holds a request under way";
  for (const auto& client : waiting) EXPECT_FALSE(client->closed);
  waiting.front()->socket.abort();
  ASSERT_TRUE(inProgress(98));
  EXPECT_TRUE(answered("accepted"));

  waiting.clear();
  EXPECT_TRUE(runEventsUntil([this] { return listener->connectionCount() == 0; })) << "every slot is given back";
}

// One address opens a connection after another and sends nothing: each beyond its share takes the place of its own
// oldest, so a client, from there or elsewhere, is answered at once.
TEST_F(Listening, AnIdleFloodFromOneAddressShutsOutNoOne) {
  std::vector<int> flood;
  for (int i = 0; i < 120; ++i) {
    // Plain descriptors instead of Client objects, so a close by the server stays unnoticed until
    // recv asks for it below.
    flood.push_back(testing::connectToLoopback(static_cast<uint16_t>(port)));
    ASSERT_GE(flood.back(), 0);
    runEventsFor(1);
  }
  ASSERT_TRUE(inProgress(WebListener::kRequestsPerPeerLimit));
  for (const char* from : {"127.0.0.1", "127.0.0.2"}) {
    QElapsedTimer clock;
    clock.start();
    Client client(port, from);
    client.send("GET /through HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.waitForClose());
    std::printf("answered from %s within %lld ms of 120 idle connections\n", from,
                static_cast<long long>(clock.elapsed()));
    EXPECT_NE(client.received.find("answer to through"), std::string::npos);
    EXPECT_LT(clock.elapsed(), 1000);
  }
  int closedByServer = 0;
  for (const int fd : flood) {
    char byte;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    // Zero bytes means an orderly close, and an error other than EAGAIN a broken connection.
    // EAGAIN means that it is still open with nothing to read.
    closedByServer += got == 0 || (got < 0 && errno != EAGAIN);
    ::close(fd);
  }
  EXPECT_EQ(closedByServer, 120 - WebListener::kRequestsPerPeerLimit + 1) << "the oldest went first";
}

// A peer at its share whose connections all wait for a request keeps its partial ones over its idle ones.
TEST_F(Listening, APeerAtItsShareLosesItsOldestIdleConnectionFirst) {
  // These are clients; the name hides the fixture's vector of replies.
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < WebListener::kRequestsPerPeerLimit; ++i) {
    held.push_back(std::make_unique<Client>(port));
    held.back()->send(i == 0 || i == 5 ? "GET /part" : "");
    ASSERT_TRUE(inProgress(i + 1));
  }
  // Connecting is enough to claim a place; it sends nothing. Number 0 is older than number 1 but
  // has begun a request, and number 2 is idle but newer, so number 1 has to go.
  Client next(port);
  ASSERT_TRUE(held[1]->waitForClose());
  EXPECT_FALSE(held[0]->closed || held[2]->closed);
}

// Fills every free descriptor of the process until it is destroyed, so the listener's next accept fails.
class DescriptorsUsedUp {
 public:
  DescriptorsUsedUp() {
    ::getrlimit(RLIMIT_NOFILE, &limit_);
    // Only the soft limit is lowered. The hard one stays, so the destructor can restore the old
    // value without special rights.
    rlimit low = limit_;
    low.rlim_cur = 512;  // so the filling is quick
    ::setrlimit(RLIMIT_NOFILE, &low);
    // Each dup takes one descriptor, and the loop ends when the call fails because none is left.
    for (int fd; (fd = ::dup(0)) >= 0;) held_.push_back(fd);
  }
  ~DescriptorsUsedUp() {
    for (const int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &limit_);
  }

 private:
  rlimit limit_{};
  std::vector<int> held_;
};

// User and system time of the whole process, all threads included, so only the difference between
// two calls is of use. For example, 0.3 s of user and 0.2 s of system time give 0.5.
double processorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Without the program's worker threads, which would need descriptors of their own to start.
TEST(ListenerOutOfDescriptors, ItWaitsWithoutSpinningLogsOnceAndServesAgain) {
  const QTemporaryDir folder;
  EventLog log(folder.filePath("Grelvane.log").toStdString());
  std::vector<std::string> paths;
  WebListener listener(log, [&paths](const WebRequest& request, const Reply& reply) {
    paths.push_back(request.path);
    reply(HttpAnswer::html("answer"));
  });
  listener.acceptPauseMs = 100;
  int32_t port = 17000;
  ASSERT_TRUE(listener.listenerStart(port));
  const int waiting = testing::connectToLoopback(static_cast<uint16_t>(port));
  ASSERT_GE(waiting, 0);
  const std::string request = "GET /later HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(waiting, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // A line first: the undefined-behaviour sanitizer checks an object's type at its first member calls with a probe
  // that needs a descriptor of its own, and would take the log for a broken object once none is left.
  log.LogWindowAdd("Using up the descriptors");
  {
    const DescriptorsUsedUp usedUp;
    const double before = processorSeconds();
    runEventsFor(1000);
    const double used = processorSeconds() - before;
    std::printf("processor time while out of descriptors: %.0f ms in 1000 ms\n", used * 1000);
    EXPECT_LT(used, 0.5) << "accept is not retried in a loop";
  }
  ASSERT_TRUE(runEventsUntil([&paths] { return !paths.empty(); }));
  EXPECT_EQ(paths.at(0), "later");
  ::close(waiting);
  const std::vector<std::string> lines = testing::loggedMessages(log);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("**The web interface cannot"); }),
            1);
}

// Under a steady load from 50 clients on threads of their own (from five addresses, within each one's share), each
// leaving as soon as its answer begins, every answer is logged once and every slot given back.
TEST_F(Listening, ASteadyLoadIsAnsweredLoggedAndGivenBack) {
  // 50 * 400 = 20000 requests. With five source addresses, ten threads share each one.
  constexpr int kThreads = 50, kRequestsEach = 400;
  std::atomic<int> answered = 0;
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t)
    clients.emplace_back([this, &answered, t] {
      for (int i = 0; i < kRequestsEach; ++i) {
        const int fd = testing::connectToLoopback(static_cast<uint16_t>(port), htonl(INADDR_LOOPBACK + 1 + t % 5));
        const std::string request = "GET /load HTTP/1.1\r\n\r\n";
        char reply[64];
        // MSG_NOSIGNAL turns a send on a closed connection into an error instead of a signal that
        // would end the test program. Up to 64 bytes of the answer are enough to count it.
        if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0 && ::recv(fd, reply, 64, 0) > 0)
          ++answered;
        if (fd >= 0) ::close(fd);
      }
    });
  const bool allAnswered = runEventsUntil([&] { return answered == kThreads * kRequestsEach; }, 60000);
  // Joined before the assertion, because a failed ASSERT returns at once and destroying a thread
  // that is still joinable ends the program.
  for (std::thread& client : clients) client.join();
  ASSERT_TRUE(allAnswered) << answered;
  ASSERT_TRUE(runEventsUntil([this] { return logged().size() == kThreads * kRequestsEach; })) << logged().size();
  EXPECT_TRUE(runEventsUntil([this] { return listener->connectionCount() == 0; }));
}

// The listener with the test certificate: a client that trusts the test CA is answered over TLS 1.2 and 1.3, a plain
// one gets nothing and is closed.
TEST_F(Listening, WithACertificateItSpeaksTlsOnly) {
  const testing::TestCertificates files;
  ASSERT_TRUE(files.made());
  const WebTls tls = webTlsLoad(files.certificatePath(), files.keyPath());
  ASSERT_TRUE(tls.configuration) << tls.problem;
  // Replaces the plain listener from SetUp, which is destroyed by this assignment and gives up its
  // port before the new one starts.
  listener = std::make_unique<WebListener>(program.state().log, [](const WebRequest& request, const Reply& reply) {
    reply(HttpAnswer::html("answer to " + request.path));
  });
  listener->tls = tls.configuration;
  ASSERT_TRUE(listener->listenerStart(port));

  for (const QSsl::SslProtocol protocol : {QSsl::TlsV1_2OrLater, QSsl::TlsV1_2, QSsl::TlsV1_3}) {
    QSslSocket client;
    QSslConfiguration configuration = client.sslConfiguration();
    // Replaces the system's certificate authorities, so only the test CA counts. Errors are not
    // ignored, so reaching the encrypted state also means that the certificate was accepted for
    // "localhost".
    configuration.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(files.caPath())));
    configuration.setProtocol(protocol);
    client.setSslConfiguration(configuration);
    std::string received;
    QObject::connect(&client, &QSslSocket::readyRead, [&] { received += client.readAll().toStdString(); });
    client.connectToHostEncrypted("localhost", static_cast<quint16>(port));
    ASSERT_TRUE(runEventsUntil([&] { return client.isEncrypted(); })) << client.errorString().toStdString();
    client.write("GET /secret HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(runEventsUntil([&] { return received.find("answer to secret") != std::string::npos; }));
  }
  Client plain(port);
  plain.send("GET /secret HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(plain.waitForClose());
  // Looks for the answer's text and not for empty input, so a TLS alert sent before the close
  // would not fail the test.
  EXPECT_EQ(plain.received.find("answer"), std::string::npos);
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
  // No mailbox is set yet: this machine's browser gets the set-up form.
  EXPECT_NE(client.received.find("Grelvane Set-up"), std::string::npos);
}

// The start message shows the https address; files that cannot serve leave no listener, never a plain one.
TEST(ListenerStart, TlsFilesGiveHttpsOrNoWebInterface) {
  const testing::TestCertificates files;
  ASSERT_TRUE(files.made());
  for (const bool usable : {true, false}) {
    testing::TempProgramFolder program;
    AppState& state = program.state();
    uint16_t free = 0;
    ::close(testing::listenOnLoopback(free));
    state.settings.listenPort = free;
    state.settings.HTTP_TLS_CERT = files.certificatePath();
    state.settings.HTTP_TLS_KEY = usable ? files.keyPath() : files.path("none.pem");
    WebInterface web(state);
    web.listenerStart();
    // A test beside this one may take the chosen port first; the listener then takes the next free one.
    const int32_t inUse = state.settings.listenPort;
    EXPECT_GE(inUse, free);
    EXPECT_NE(Program::startMessage(state).find("https://127.0.0.1:" + std::to_string(inUse)), std::string::npos);
    EXPECT_EQ(state.boundPort, usable ? inUse : 0);
    const std::string refusal = "**No web interface: " + files.path("none.pem") + ": No such file or directory.";
    const auto lines = [&state] { return testing::loggedMessages(state.log); };
    EXPECT_EQ(runEventsUntil([&] { return !lines().empty() && lines().back() == refusal; }, 1000), !usable);
  }
}

TEST(ListenerStart, PortZeroMeansEighty) {
  testing::TempProgramFolder program;
  WebListener listener(program.state().log, [](const WebRequest&, const Reply& reply) { reply(HttpAnswer{}); });
  int32_t port = 0;
  ASSERT_TRUE(listener.listenerStart(port));
  EXPECT_GE(port, 80) << "80, or the next free port when 80 is taken or needs rights we lack";
  Client client(port);
  // Being connected shows that the number written back to port is one that is really listened on.
  EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
}

TEST(ListenerStart, APortBeyondTheLastOneGivesTheErrorBox) {
  testing::TempProgramFolder program;
  testing::RecordingNotice notice;
  WebListener listener(program.state().log, [](const WebRequest&, const Reply& reply) { reply(HttpAnswer{}); });
  // Just above the 16-bit range and below zero. Neither is moved to another port: the value stays
  // as configured, and each start adds one message, two in all.
  for (const int32_t configured : {65536, -5}) {
    int32_t port = configured;
    EXPECT_FALSE(listener.listenerStart(port));
    EXPECT_EQ(port, configured);
  }
  EXPECT_EQ(notice.events, (std::vector<std::string>{"Error on loading winsock.", "Error on loading winsock."}));
}

}  // namespace
}  // namespace grelvane
