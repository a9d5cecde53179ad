/*
 * Carries one blocking line to a mail server over a Qt socket, in plain text or TLS. After open(),
 * commands go out through queue(), flush() and send(), while arriving bytes collect in input_,
 * from which readLine() cuts lines. Waits after the connect run through waitInSlices(), which ends
 * them at the time limit, on a stop request or on a lost connection. A failure goes through
 * abandon(), which sets broken_, and nothing here clears it again. startTls() needs the server's
 * go-ahead read to its last byte first.
 */
#include "mail/mail_connection.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <algorithm>

#include "platform/tls_policy.h"
#include "platform/worker_thread.h"

namespace grelvane {
namespace {

// The default configuration (its trusted CAs included), with the protocols and suites narrowed.
QSslConfiguration mailTlsConfiguration() {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  platform::tlsPolicyApply(configuration);
  return configuration;
}

constexpr const char* kNoTlsAnswer = "the server did not answer the TLS handshake";

// Why a handshake that did not complete failed; empty when the line itself failed (refused, never connected).
// OpenSSL names a first record that is no TLS record, such as a plain-text greeting, a wrong version number.
std::string handshakeProblem(const QSslSocket& socket, bool tlsPort) {
  // Certificate errors come first because they carry the exact reason, while the socket's own
  // error would only say that the handshake failed.
  QStringList certificateErrors;
  for (const QSslError& error : socket.sslHandshakeErrors()) certificateErrors << error.errorString();
  if (!certificateErrors.isEmpty()) return "certificate not trusted: " + certificateErrors.join("; ").toStdString();
  const bool handshakeFailed = socket.error() == QAbstractSocket::SslHandshakeFailedError;
  const bool plainText = handshakeFailed && socket.errorString().contains("wrong version number");
  // Still connected here means the wait ran out; closed by the server means it hung up midway. A
  // refused connection is neither, so it falls through to the empty result.
  const bool unanswered = !handshakeFailed && (socket.state() == QAbstractSocket::ConnectedState ||
                                               socket.error() == QAbstractSocket::RemoteHostClosedError);
  if (plainText || unanswered) return std::string(kNoTlsAnswer) + (tlsPort ? "; is this a TLS port?" : "");
  if (handshakeFailed) return "TLS handshake failed: " + socket.errorString().toStdString();
  return {};
}

}  // namespace

// The stop flag is that of the thread that constructs the object, so a connection has to be built
// on the worker whose stop should end its waits.
MailConnection::MailConnection(int timeoutSeconds) : timeoutMs_((timeoutSeconds > 0 ? timeoutSeconds : 30) * 1000) {
  if (const platform::WorkerThread* worker = platform::WorkerThread::current()) stop_ = &worker->stopFlag();
}

MailConnection::~MailConnection() { close(); }

// Returns false so that a caller can fail and break the line in one expression. Lines already in
// input_ stay readable.
bool MailConnection::abandon() {
  broken_ = true;
  if (socket_) socket_->abort();
  return false;
}

bool MailConnection::open(const ServerAddress& address, bool tlsFromStart) {
  socket_ = std::make_unique<QSslSocket>();
  socket_->setSslConfiguration(mailTlsConfiguration());
  const QString host = QString::fromStdString(address.host);
  if (tlsFromStart) socket_->connectToHostEncrypted(host, address.port);
  else socket_->connectToHost(host, address.port);
  if (stopRequested() || !socket_->waitForConnected(waitMs())) return abandon();
  if (tlsFromStart && !waitForHandshake(true)) return false;
  // Sends short commands at once instead of holding them back until earlier data is acknowledged.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  return true;
}

bool MailConnection::startTls() {
  if (broken_ || !socket_ || socket_->isEncrypted()) return abandon();
  // Anything that came after the server's go-ahead arrived in plain text: it must never pass for an answer of
  // the protected session.
  if (consumed_ != input_.size() || socket_->bytesAvailable() > 0) {
    tlsProblem_ = "plain text came along with the server's go-ahead for TLS";
    return abandon();
  }
  // Both offsets count into input_, so they are reset together with it.
  input_.clear();
  consumed_ = scanned_ = 0;
  socket_->startClientEncryption();
  if (waitForHandshake(false)) return true;
  if (tlsProblem_.empty()) tlsProblem_ = "the TLS handshake did not complete";
  return false;
}

// Tests `done` before the limit and the line state, so a condition already met wins even on a
// closed line. With a limit of 250 ms and nothing happening, the waits are about 100, 100 and 50
// ms; a stop is noticed between slices.
bool MailConnection::waitInSlices(const std::function<bool()>& done, const std::function<void(int ms)>& wait,
                                  std::optional<int> limitMs) {
  constexpr int kSliceMs = 100;
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    const qint64 left = limitMs.value_or(timeoutMs_) - clock.elapsed();
    if (left <= 0 || stopRequested() || socket_->state() != QAbstractSocket::ConnectedState) return false;
    wait(static_cast<int>(std::min<qint64>(left, kSliceMs)));
  }
  return true;
}

bool MailConnection::waitForHandshake(bool tlsPort) {
  if (waitInSlices([this] { return socket_->isEncrypted(); }, [this](int ms) { socket_->waitForEncrypted(ms); }))
    return true;
  // Must run before abandon(): the abort resets the socket state that handshakeProblem() looks at.
  if (!stopRequested()) tlsProblem_ = handshakeProblem(*socket_, tlsPort);
  return abandon();
}

void MailConnection::queue(std::string_view bytes) {
  if (!broken_ && socket_) socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Pushes out what the system takes now without waiting, so true doesn't mean that all queued bytes
// have left; send() waits for that.
bool MailConnection::flush() {
  if (broken_ || !socket_) return false;
  if (stopRequested()) return abandon();
  socket_->flush();
  return socket_->state() == QAbstractSocket::ConnectedState || abandon();
}

bool MailConnection::send(std::string_view bytes) {
  queue(bytes);
  if (!flush()) return false;
  return waitInSlices([this] { return socket_->bytesToWrite() == 0; },
                      [this](int ms) { socket_->waitForBytesWritten(ms); }) ||
         abandon();
}

bool MailConnection::waitForData() {
  if (broken_ || !socket_) return false;
  // Data that came before the server closed the line still counts.
  if (!waitInSlices([this] { return socket_->bytesAvailable() > 0; },
                    [this](int ms) { socket_->waitForReadyRead(ms); }))
    return abandon();
  // Dropping the used bytes moves the buffer, so a view from readLine() is valid only until the
  // next read. scanned_ counts from consumed_ and stays right.
  input_.erase(0, consumed_);
  consumed_ = 0;
  const QByteArray arrived = socket_->readAll();
  input_.append(arrived.constData(), static_cast<std::size_t>(arrived.size()));
  return true;
}

// The line keeps its line end. One longer than `most` comes in pieces: "+OK ready\r\n" has 11
// bytes, and with `most` 4 the first call gives "+OK " and the next "read".
std::optional<std::string_view> MailConnection::readLine(std::size_t most) {
  if (most == 0) return std::string_view();
  for (;;) {
    const std::size_t end = input_.find('\n', consumed_ + scanned_);
    const std::size_t length = end == std::string::npos ? input_.size() - consumed_ : end + 1 - consumed_;
    if (end != std::string::npos || length >= most) {
      const std::string_view line(input_.data() + consumed_, std::min(length, most));
      consumed_ += line.size();
      scanned_ = 0;
      return line;
    }
    // Remembers how far the search got, so a long line arriving in many parts isn't searched from
    // its start each time.
    scanned_ = length;
    // No mail line is anywhere near this long: a peer that never ends its line must not fill the memory.
    constexpr std::size_t kLongestLine = 8 * 1024 * 1024;
    if (scanned_ > kLongestLine) {
      abandon();
      return std::nullopt;
    }
    if (!waitForData()) return std::nullopt;
  }
}

// True means at least one byte is waiting, not a whole line. input_ is checked first because the
// socket no longer counts bytes moved there.
bool MailConnection::waitForInput(int ms) {
  if (broken_ || !socket_) return false;
  if (consumed_ < input_.size()) return true;
  if (waitInSlices([this] { return socket_->bytesAvailable() > 0; },
                   [this](int slice) { socket_->waitForReadyRead(slice); }, ms))
    return true;
  // A quiet line is no fault; a stop or a broken line is.
  return stopRequested() || socket_->state() != QAbstractSocket::ConnectedState ? abandon() : false;
}

bool MailConnection::encrypted() const { return socket_ && socket_->isEncrypted(); }

// Builds the bracketed address literal that SMTP uses in place of a host name; without a socket it
// gives "[]".
std::string MailConnection::localAddress() const {
  const QHostAddress address = socket_ ? socket_->localAddress() : QHostAddress();
  if (address.protocol() == QAbstractSocket::IPv6Protocol) return "[IPv6:" + address.toString().toStdString() + "]";
  return "[" + address.toString().toStdString() + "]";
}

// Aborting discards bytes still unsent, so a last command has to go through send() before this.
void MailConnection::close() {
  if (socket_) socket_->abort();
}

}  // namespace grelvane
