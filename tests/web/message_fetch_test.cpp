// The login page shows the maker's message fetched last and fetches the next one in the background.
#include "web/message_fetch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/web_interface.h"
#include "support/gate_answer.h"
#include "support/loopback_socket.h"
#include "support/script_server.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

std::string messageRow(const std::string& message) {
  return "<tr><td colspan='2'>\r\n<p>" + message + "</p>\r\n</td></tr>";
}

std::string httpOk(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Stands in for the maker's server: counts the connections and answers each request with `answer`, or, when that
// is empty, holds the connection until the client gives up. It speaks no TLS: a TLS handshake is hung up on.
class MessageServer {
 public:
  // Listening starts before the thread does, so port is set and a client can connect as soon as
  // the constructor returns.
  explicit MessageServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = testing::listenOnLoopback(port);
    thread_ = std::thread([this] {
      // One client at a time. stop_ is looked at after accept returns, so the connection that
      // wakes the thread for the end is neither counted nor served.
      for (int client; (client = ::accept(listener_, nullptr, nullptr)) >= 0 && !stop_; ::close(client)) {
        ++connections;
        serve(client);
      }
    });
  }
  ~MessageServer() {
    // Set before the connection below, which is there to bring the blocked accept back so that
    // join can return.
    stop_ = true;
    ::close(testing::connectToLoopback(port));
    thread_.join();
    ::close(listener_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
  uint16_t port = 0;
  std::atomic<int> connections = 0;

 private:
  void serve(int client) {
    std::string request;
    char bytes[4096];
    // A TLS client speaks first with a handshake record, whose first byte is 0x16; no HTTP method
    // starts with it.
    const auto tlsHandshake = [&request] { return request.starts_with('\x16'); };
    for (ssize_t got; request.find("\r\n\r\n") == std::string::npos && !tlsHandshake() &&
                      (got = ::recv(client, bytes, sizeof bytes, 0)) > 0;)
      request.append(bytes, static_cast<std::size_t>(got));
    if (tlsHandshake()) return;
    if (!answer_.empty()) return (void)::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    // recv returns 0 once the client closes, which its own time-out brings about.
    while (::recv(client, bytes, sizeof bytes, 0) > 0) {
    }
  }
  std::string answer_;
  int listener_ = -1;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// The fetch goes to the stand-in on loopback, never through a proxy of this machine.
void noProxy() {
  // Nothing puts these back, so they stay unset for the rest of the process.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
}

// The program's gate, whose fetches give up after a second.
class LoginMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    noProxy();
    program.write("message.txt", "old message");
  }
  AppState& state() { return program.state(); }
  std::string loginPage() {
    // A visit also starts a fetch when none is running, so calling this is the trigger as well as
    // the check.
    return testing::gateAnswer(gate, webRequestMake("/", "GET / HTTP/1.1\r\n\r\n", "127.0.0.1", true))->body;
  }
  // Until the fetch under way has ended and the event loop has heard of it.
  void fetchEnd() {
    // On a time-out ASSERT_TRUE leaves this helper, not the test that called it.
    ASSERT_TRUE(state().httpWorker.waitIdle(20000));
    QCoreApplication::sendPostedEvents();
  }

  // Declared before gate, which is built from its state and has to be destroyed first.
  testing::TempProgramFolder program;
  RequestGate gate{WebServices{state().settings, state().folder, state().log, state().web, state().httpWorker,
                               &state(), {}, {}, {}, 1000},
                   routeHandlersMake(state())};
};

TEST_F(LoginMessage, TheLoginPageDoesNotWaitForTheServerAndALaterVisitShowsTheNewMessage) {
  testing::StallingServer stalling;
  state().settings.MESSAGE_SERVER = stalling.address();
  EXPECT_NE(loginPage().find(messageRow("old message")), std::string::npos);
  EXPECT_TRUE(state().httpWorker.busy()) << "the page is served while the fetch still waits for the server";
  EXPECT_NE(loginPage().find(messageRow("old message")), std::string::npos);
  stalling.letGo();
  fetchEnd();
  EXPECT_EQ(program.read("message.txt"), "old message") << "a failed fetch keeps the message of last time";

  MessageServer answering(httpOk("New <b>2.0</b>"));
  state().settings.MESSAGE_SERVER = answering.address();
  // This visit still shows the old message and starts the fetch; the text is stored as it came and
  // escaped when the next page is built.
  EXPECT_NE(loginPage().find(messageRow("old message")), std::string::npos);
  fetchEnd();
  EXPECT_EQ(program.read("message.txt"), "New <b>2.0</b>");
  EXPECT_NE(loginPage().find(messageRow("New &lt;b&gt;2.0&lt;/b&gt;")), std::string::npos);
}

TEST_F(LoginMessage, OneFetchAtATime) {
  MessageServer silent("");
  state().settings.MESSAGE_SERVER = silent.address();
  // The server holds the connection, so the second and third visits find the first fetch still
  // running and open none of their own.
  for (int visit = 0; visit < 3; ++visit) loginPage();
  fetchEnd();
  EXPECT_EQ(silent.connections, 2) << "one fetch: a try of TLS, then plain HTTP";
  loginPage();
  fetchEnd();
  EXPECT_EQ(silent.connections, 4) << "a visit after the end fetches again";
}

TEST_F(LoginMessage, AFetchThatFailsKeepsTheMessageOfLastTime) {
  // Opened and closed at once, which leaves a port number where nothing listens, so a connection
  // is refused.
  uint16_t closedPort = 0;
  ::close(testing::listenOnLoopback(closedPort));
  MessageServer notFound("HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone");
  // No server set, a refused connection, and an answer whose status is not 200: its body "gone"
  // must not become the message.
  for (const std::string& server : {std::string(), "127.0.0.1:" + std::to_string(closedPort), notFound.address()}) {
    state().settings.MESSAGE_SERVER = server;
    loginPage();
    fetchEnd();
    EXPECT_EQ(program.read("message.txt"), "old message") << server;
  }
  EXPECT_EQ(notFound.connections, 2) << "a try of TLS, which it does not speak, then plain HTTP";
}

TEST(UrlFetch, GivesUpOnceAskedToStop) {
  noProxy();
  MessageServer server(httpOk("x"));
  const std::string address = "http://" + server.address() + "/grelvane/message.txt";
  std::atomic<bool> stop = false;
  // Both calls use the same address and limit; between them the flag alone changes, so the empty
  // result comes from it.
  EXPECT_EQ(urlFetch(address, 5000, stop), std::optional<std::string>("x"));
  stop = true;
  EXPECT_EQ(urlFetch(address, 5000, stop), std::nullopt) << "the program is closing";
}

}  // namespace
}  // namespace grelvane
