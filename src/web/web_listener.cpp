/*
 * Carries a connection from accept to a closed socket, driven by socket signals and timers.
 * onIncoming finds room under the limits and stores a WebConnection in connections_; its read
 * handler collects bytes until the request is whole, and dispatch_ then gets the request with a
 * reply that knows the connection only by id. That reply leads back through the map to answer. A
 * connection lowers requestsInProgress_ at most once, and its map entry is erased later, from the
 * event loop.
 */
#include "web/web_listener.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/user_notice.h"
#include "web/http_arrival.h"

namespace grelvane {

// One accepted connection: waits for its request, has it dispatched once, sends the answer, logs and closes.
class WebConnection {
 public:
  WebConnection(WebListener& listener, uint64_t id, QTcpSocket* socket, QHostAddress peer);
  ~WebConnection();

  // After its answer's line is logged.
  void close();
  // Closes it unanswered, at once.
  void drop();
  // The answer of its request, once the route has one; ignored once the peer has gone.
  void answer(std::optional<HttpAnswer> answer);

  const QHostAddress& peer() const { return peer_; }
  bool inProgress() const { return inProgress_; }
  // Ignoring counts as waiting too, so a connection whose request was not taken can still be
  // dropped at the deadline or to make room.
  bool waitingForRequest() const { return stage_ == Stage::Waiting || stage_ == Stage::Ignoring; }
  // Nothing read and nothing waiting to be read.
  bool sentNothing() const;

 private:
  enum class Stage { Waiting, Ignoring, Dispatching, Sending, Done };

  void onReadyRead();
  void onBytesWritten();
  void onDisconnected();
  void onDeadline();
  void dispatch(const std::string& requestPath);
  void requestEnd();

  WebListener& listener_;
  uint64_t id_;
  QTcpSocket* socket_;
  QHostAddress peer_;
  QTimer deadline_;
  std::string received_;
  std::string answeredPath_;
  Stage stage_ = Stage::Waiting;
  // True while the connection counts in requestsInProgress_. It turns false once the answer is
  // handed to the socket, so an answer still being sent takes no place under the limits.
  bool inProgress_ = true;
  bool released_ = false;  // the peer has gone, and the slot with it
};

namespace {

// An IPv4 peer on the dual-stack listener shows as ::ffff:a.b.c.d.
QHostAddress plainPeerAddress(const QTcpSocket& socket) {
  const QHostAddress peer = socket.peerAddress();
  bool isV4 = false;
  const quint32 v4 = peer.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4) : peer;
}

}  // namespace

WebConnection::WebConnection(WebListener& listener, uint64_t id, QTcpSocket* socket, QHostAddress peer)
    : listener_(listener), id_(id), socket_(socket), peer_(std::move(peer)) {
  QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { onReadyRead(); });
  QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [this] { onBytesWritten(); });
  QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] { onDisconnected(); });
  deadline_.setSingleShot(true);
  QObject::connect(&deadline_, &QTimer::timeout, [this] { onDeadline(); });
  deadline_.start(listener_.giveUpMs);
}

WebConnection::~WebConnection() {
  // Signals are cut first, since abort would otherwise call the handlers of an object being
  // destroyed.
  socket_->disconnect();
  socket_->abort();
  socket_->deleteLater();
}

bool WebConnection::sentNothing() const {
  // Qt's buffer can be empty while the kernel already holds bytes, so FIONREAD asks the descriptor
  // as well; if ioctl fails, the connection does not count as silent.
  int unread = 0;
  return stage_ == Stage::Waiting && received_.empty() && socket_->bytesAvailable() == 0 &&
         ::ioctl(static_cast<int>(socket_->socketDescriptor()), FIONREAD, &unread) == 0 && unread == 0;
}

void WebConnection::onReadyRead() {
  // The buffer is emptied before the stage is checked, so bytes that follow the first request are
  // thrown away and do not pile up.
  const QByteArray bytes = socket_->readAll();
  if (stage_ != Stage::Waiting) return;  // one request per connection; what follows is not read
  received_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const Arrival arrival = requestArrival(received_);
  if (arrival == Arrival::TooLarge) return drop();
  if (arrival == Arrival::Partial) return;
  const std::string path = requestLinePath(received_);
  received_.shrink_to_fit();
  if (path.empty()) {
    stage_ = Stage::Ignoring;  // not GET or POST: as if no request came, until the wait runs out
    return;
  }
  dispatch(path);
}

void WebConnection::dispatch(const std::string& requestPath) {
  // Set before dispatch_ runs, because the reply may come within that call and answer ignores it
  // in any other stage.
  stage_ = Stage::Dispatching;
  deadline_.stop();
  const WebRequest request = webRequestMake(requestPath, std::move(received_), peer_.toString().toStdString(),
                                            peer_.isLoopback());
  answeredPath_ = pathForTheLog(request.path);
  // The request is a local of this method, so a handler that answers later must copy what it still
  // needs.
  listener_.dispatch_(request, listener_.replyFor(id_));
}

void WebConnection::answer(std::optional<HttpAnswer> answer) {
  if (stage_ != Stage::Dispatching || released_) return;
  if (answer) {
    const std::string bytes = httpResponseBytes(*answer);
    stage_ = Stage::Sending;
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  } else {
    stage_ = Stage::Done;
  }
  requestEnd();
}

void WebConnection::onBytesWritten() {
  if (stage_ != Stage::Sending || socket_->bytesToWrite() > 0) return;
  stage_ = Stage::Done;
  listener_.log_.LogWindowAdd(answeredPath_ + " request complete!");
  close();
}

void WebConnection::close() { socket_->disconnectFromHost(); }

void WebConnection::drop() {
  stage_ = Stage::Done;
  socket_->abort();
  // abort may already have led here through the disconnected signal; released_ then makes this
  // second call do nothing.
  onDisconnected();
}

void WebConnection::onDeadline() {
  if (waitingForRequest()) drop();
}

void WebConnection::onDisconnected() {
  if (released_) return;
  released_ = true;
  deadline_.stop();
  requestEnd();
  listener_.release(id_);
}

void WebConnection::requestEnd() {
  if (!inProgress_) return;
  inProgress_ = false;
  listener_.requestEnded();
}

WebListener::WebListener(EventLog& log, Dispatch dispatch) : log_(log), dispatch_(std::move(dispatch)) {
  server_.onIncoming = [this](qintptr descriptor) { onIncoming(descriptor); };
  connect(&server_, &QTcpServer::acceptError, this, &WebListener::onAcceptError);
  acceptPause_.setSingleShot(true);
  connect(&acceptPause_, &QTimer::timeout, this, [this] { server_.resumeAccepting(); });
}

WebListener::~WebListener() = default;

bool WebListener::listenerStart(int32_t& port) {
  const int32_t configured = port;
  if (port == 0) port = 80;
  requestsInProgress_ = 0;
  server_.close();
  for (; port >= 1 && port <= 65535; ++port)
    if (server_.listen(QHostAddress::Any, static_cast<quint16>(port))) return true;
  port = configured;
  platform::messageBox("Grelvane", "Error on loading winsock.");
  return false;
}

void WebListener::onIncoming(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  if (tls) socket->setSslConfiguration(*tls);
  if (!socket->setSocketDescriptor(descriptor)) {
    ::close(static_cast<int>(descriptor));
    socket->deleteLater();
    return;
  }
  const QHostAddress peer = plainPeerAddress(*socket);
  if (!makeRoomFor(peer)) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  ++requestsInProgress_;
  const uint64_t id = ++lastId_;
  connections_.emplace(id, std::make_unique<WebConnection>(*this, id, socket, peer));
  // Encryption starts only once the connection's handlers and deadline are in place, so a
  // handshake that stalls is ended by the deadline.
  if (tls) socket->startServerEncryption();
}

// Out of descriptors, accept fails again at once: the queue waits a moment instead of being retried in a loop.
void WebListener::onAcceptError(QAbstractSocket::SocketError) {
  server_.pauseAccepting();
  acceptPause_.start(acceptPauseMs);
  // While the shortage lasts the pauses follow one another: one line for them, not one each.
  const bool shortageGoesOn = lastAcceptFailure_.isValid() && lastAcceptFailure_.elapsed() < kAcceptFailureQuietMs;
  // Restarted at each failure, logged or not: failures at 0, 1 and 2 seconds give one line, and
  // the next line needs 60 seconds without a failure before it.
  lastAcceptFailure_.start();
  if (shortageGoesOn) return;
  log_.LogWindowAdd("**The web interface cannot take a connection: " + server_.errorString().toStdString() +
                    ". New connections wait a moment.");
}

bool WebListener::makeRoomFor(const QHostAddress& peer) {
  // The newcomer is not counted yet: with 16 in progress one of the peer's own must go, leaving
  // 15, and the newcomer makes 16 again. The total does not grow, so the second limit need not be
  // checked. A silent connection goes before one that has sent part of a request.
  if (inProgressFrom(peer) >= kRequestsPerPeerLimit)
    return dropOldest([&peer](const WebConnection& c) { return c.peer() == peer && c.sentNothing(); }) ||
           dropOldest([&peer](const WebConnection& c) { return c.peer() == peer && c.waitingForRequest(); });
  // At 98 in progress the newcomer makes 99 and is let in; at 99 it would make 100, so a silent
  // connection goes first or the newcomer is refused.
  if (requestsInProgress_ + 1 >= kRequestsInProgressLimit)
    return dropOldest([](const WebConnection& c) { return c.sentNothing(); });
  return true;
}

bool WebListener::dropOldest(const std::function<bool(const WebConnection&)>& which) {
  for (const auto& [id, connection] : connections_)
    if (connection->inProgress() && which(*connection)) {
      connection->drop();
      return true;
    }
  return false;
}

int WebListener::inProgressFrom(const QHostAddress& peer) const {
  int count = 0;
  for (const auto& [id, connection] : connections_) count += connection->inProgress() && connection->peer() == peer;
  return count;
}

Reply WebListener::replyFor(uint64_t id) {
  // Ids are not reused, so a late reply finds its own connection or none, and the QPointer turns
  // null once the listener is gone.
  return [listener = QPointer<WebListener>(this), id](std::optional<HttpAnswer> answer) {
    if (!listener) return;
    if (const auto connection = listener->connections_.find(id); connection != listener->connections_.end())
      connection->second->answer(std::move(answer));
  };
}

void WebListener::release(uint64_t id) {
  // Later, from the event loop: the connection's own handler is still running.
  QMetaObject::invokeMethod(this, [this, id] { connections_.erase(id); }, Qt::QueuedConnection);
}

}  // namespace grelvane
