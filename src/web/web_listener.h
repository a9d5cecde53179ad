#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/event_log.h"
#include "web/http_answer.h"
#include "web/web_request.h"

namespace grelvane {

class WebConnection;

// The listening socket; hands each accepted descriptor on, so that the listener makes the socket itself.
class WebServerSocket : public QTcpServer {
 public:
  std::function<void(qintptr)> onIncoming;

 protected:
  void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
};

// The web interface's socket side: listens on one port on every address, takes one request per connection, hands
// it to the dispatcher once it has arrived whole, sends the answer and closes after logging it. Waits are
// event-driven, so a slow client holds back no other; an answer may come after the dispatcher returned, and the
// listener serves other requests meanwhile.
class WebListener : public QObject {
 public:
  // Hands the request's answer to `reply`, at once or later; an answer for a connection that has closed meanwhile
  // is dropped.
  using Dispatch = std::function<void(const WebRequest&, Reply reply)>;

  WebListener(EventLog& log, Dispatch dispatch);
  ~WebListener() override;

  // Listens on `port` (0 means 80) or, when it is taken, the next free one, and sets `port` to the port bound.
  // When no port up to 65535 can be had: the message box "Error on loading winsock." and false.
  bool listenerStart(int32_t& port);

  // Set before the start: the listener then speaks TLS only.
  std::optional<QSslConfiguration> tls;

  // A connection whose request has not arrived after this long is closed unanswered.
  int giveUpMs = 30000;
  // After an accept failed for want of descriptors, new connections wait this long in the queue.
  int acceptPauseMs = 1000;
  // A connection that would bring the requests in progress to this number takes the place of the oldest one that
  // has sent nothing, or is not accepted.
  static constexpr int kRequestsInProgressLimit = 100;
  // One address may have this many requests in progress; its next connection takes the place of its own oldest
  // one still waiting for its request, so a flood from one address shuts out no other.
  static constexpr int kRequestsPerPeerLimit = 16;
  int requestsInProgress() const { return requestsInProgress_; }
  std::size_t connectionCount() const { return connections_.size(); }

 private:
  friend class WebConnection;
  void onIncoming(qintptr descriptor);
  void onAcceptError(QAbstractSocket::SocketError error);
  // Gives up a waiting connection when the new one from `peer` would go over a limit; false when none may go.
  bool makeRoomFor(const QHostAddress& peer);
  bool dropOldest(const std::function<bool(const WebConnection&)>& which);
  int inProgressFrom(const QHostAddress& peer) const;
  void requestEnded() { --requestsInProgress_; }
  void release(uint64_t id);
  // The reply of the connection's request, which may outlive the connection and the listener.
  Reply replyFor(uint64_t id);

  EventLog& log_;
  Dispatch dispatch_;
  WebServerSocket server_;
  QTimer acceptPause_;
  QElapsedTimer lastAcceptFailure_;
  static constexpr qint64 kAcceptFailureQuietMs = 60000;
  int requestsInProgress_ = 0;
  uint64_t lastId_ = 0;
  // By id, so the oldest connection comes first.
  std::map<uint64_t, std::unique_ptr<WebConnection>> connections_;
};

}  // namespace grelvane
