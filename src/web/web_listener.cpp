#include "web/web_listener.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/user_notice.h"
#include "web/http_arrival.h"

namespace grelvane {

// One accepted connection: waits for its request, has it dispatched once, sends the answer, logs and closes.
class WebConnection {
 public:
  WebConnection(WebListener& listener, uint64_t id, QTcpSocket* socket);
  ~WebConnection();

  // After its answer's line is logged.
  void close();
  // The answer of its request, once the route has one; ignored once the peer has gone.
  void answer(std::optional<HttpAnswer> answer);

 private:
  enum class Stage { Waiting, Ignoring, GivenUp, Dispatching, Sending, Done };

  void onReadyRead();
  void onBytesWritten();
  void onDisconnected();
  void onDeadline();
  void dispatch(const std::string& requestPath);
  void requestEnd();
  // Handlers run while the connection is busy may yield; a disconnect meanwhile is acted on afterwards, so that
  // the socket never goes while one of its signals is being handled.
  void afterBusy();

  WebListener& listener_;
  uint64_t id_;
  QTcpSocket* socket_;
  QTimer deadline_;
  std::string received_;
  std::string answeredPath_;
  Stage stage_ = Stage::Waiting;
  bool inProgress_ = true;
  bool busy_ = false;
  bool peerGone_ = false;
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

WebConnection::WebConnection(WebListener& listener, uint64_t id, QTcpSocket* socket)
    : listener_(listener), id_(id), socket_(socket) {
  QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { onReadyRead(); });
  QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [this] { onBytesWritten(); });
  QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] { onDisconnected(); });
  deadline_.setSingleShot(true);
  QObject::connect(&deadline_, &QTimer::timeout, [this] { onDeadline(); });
  deadline_.start(listener_.giveUpMs);
}

WebConnection::~WebConnection() {
  socket_->disconnect();
  socket_->abort();
  socket_->deleteLater();
}

void WebConnection::onReadyRead() {
  const QByteArray bytes = socket_->readAll();
  if (stage_ != Stage::Waiting) return;  // one request per connection; what follows is not read
  received_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  const Arrival arrival = requestArrival(received_);
  if (arrival == Arrival::TooLarge) {
    stage_ = Stage::Done;
    requestEnd();
    socket_->abort();
    return onDisconnected();
  }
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
  stage_ = Stage::Dispatching;
  deadline_.stop();
  const QHostAddress peer = plainPeerAddress(*socket_);
  const WebRequest request = webRequestMake(requestPath, std::move(received_), peer.toString().toStdString(),
                                            peer.isLoopback());
  answeredPath_ = pathForTheLog(request.path);
  busy_ = true;
  listener_.dispatch_(request, listener_.replyFor(id_));
  busy_ = false;
  afterBusy();
}

void WebConnection::answer(std::optional<HttpAnswer> answer) {
  if (stage_ != Stage::Dispatching || peerGone_) return;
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
  busy_ = true;
  listener_.answerSent(id_, answeredPath_);
  busy_ = false;
  afterBusy();
}

void WebConnection::close() { socket_->disconnectFromHost(); }

void WebConnection::onDeadline() {
  if (stage_ != Stage::Waiting && stage_ != Stage::Ignoring) return;
  stage_ = Stage::GivenUp;  // no answer, and the connection stays open
  requestEnd();
}

void WebConnection::onDisconnected() {
  peerGone_ = true;
  if (busy_) return;
  deadline_.stop();
  requestEnd();
  listener_.release(id_);
}

void WebConnection::afterBusy() {
  if (peerGone_ || socket_->state() == QAbstractSocket::UnconnectedState) onDisconnected();
}

void WebConnection::requestEnd() {
  if (!inProgress_) return;
  inProgress_ = false;
  listener_.requestEnded();
}

WebListener::WebListener(EventLog& log, Dispatch dispatch) : log_(log), dispatch_(std::move(dispatch)) {
  connect(&server_, &QTcpServer::newConnection, this, &WebListener::onNewConnection);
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

void WebListener::onNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    if (requestsInProgress_ + 1 >= kRequestsInProgressLimit) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++requestsInProgress_;
    const uint64_t id = ++lastId_;
    connections_.emplace(id, std::make_unique<WebConnection>(*this, id, socket));
  }
}

void WebListener::answerSent(uint64_t id, const std::string& path) {
  sentAnswers_.push_back({id, path});
  if (loggingSentAnswers_) return;
  loggingSentAnswers_ = true;
  while (!sentAnswers_.empty()) {
    const SentAnswer sent = std::move(sentAnswers_.front());
    sentAnswers_.pop_front();
    log_.LogWindowAdd(sent.path + " request complete!");
    // The peer may have gone meanwhile, and its connection with it.
    if (const auto connection = connections_.find(sent.id); connection != connections_.end()) connection->second->close();
  }
  loggingSentAnswers_ = false;
}

Reply WebListener::replyFor(uint64_t id) {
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
