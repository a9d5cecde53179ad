#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mail/mail_client.h"
#include "support/loopback_socket.h"

namespace grelvane::testing {

// A server that misbehaves on purpose: a script that talks to one client on loopback, in a thread of its own
// while the client blocks.
constexpr int kFakeWaitMs = 10000;

class ScriptServer {
 public:
  class Peer {
   public:
    explicit Peer(int fd, ScriptServer& server) : fd_(fd), server_(server) {}
    std::optional<std::string> readLine() {
      for (;;) {
        const auto end = input_.find('\n');
        if (end != std::string::npos) {
          std::string line = input_.substr(0, end + 1);
          input_.erase(0, end + 1);
          while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
          server_.record(line);
          return line;
        }
        if (!receive(kFakeWaitMs)) return std::nullopt;
      }
    }
    void send(const std::string& text) {
      if (!tls_) {
        (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
        return;
      }
      tls_->write(text.data(), static_cast<qint64>(text.size()));
      while (tls_->bytesToWrite() > 0 && tls_->waitForBytesWritten(kFakeWaitMs)) {
      }
    }
    // Goes on in TLS as the server side (after the go-ahead to STLS or STARTTLS); false when the handshake fails.
    bool startTls(const QSslCertificate& certificate, const QSslKey& key) {
      tls_ = std::make_unique<QSslSocket>();
      QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
      configuration.setLocalCertificate(certificate);
      configuration.setPrivateKey(key);
      configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
      tls_->setSslConfiguration(configuration);
      if (!tls_->setSocketDescriptor(::dup(fd_))) return false;
      tls_->startServerEncryption();
      return tls_->waitForEncrypted(kFakeWaitMs);
    }
    // Complete lines the client sent ahead, after giving it `waitMs` to send more.
    std::size_t linesWaiting(int waitMs) {
      QThread::msleep(waitMs);
      while (receive(0)) {
      }
      return static_cast<std::size_t>(std::count(input_.begin(), input_.end(), '\n'));
    }
    // True when the client closes the line without sending another byte.
    bool closesWithoutSending() {
      const std::size_t before = input_.size();
      waitForClose();
      return input_.size() == before;
    }
    void waitForClose() {
      while (receive(kFakeWaitMs)) {
      }
    }

   private:
    bool receive(int waitMs) {
      if (tls_) {
        if (tls_->bytesAvailable() == 0 && !tls_->waitForReadyRead(waitMs)) return false;
        input_ += tls_->readAll().toStdString();
        return true;
      }
      pollfd poller{fd_, POLLIN, 0};
      if (::poll(&poller, 1, waitMs) <= 0) return false;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      input_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    int fd_;
    ScriptServer& server_;
    std::string input_;
    std::unique_ptr<QSslSocket> tls_;
  };
  using Script = std::function<void(Peer&)>;

  explicit ScriptServer(Script script) {
    listener_ = listenOnLoopback(port_, 1);
    thread_ = std::thread([this, script] {
      pollfd poller{listener_, POLLIN, 0};
      if (::poll(&poller, 1, kFakeWaitMs) <= 0) return;
      const int fd = ::accept(listener_, nullptr, nullptr);
      Peer peer(fd, *this);
      script(peer);
      ::close(fd);
    });
  }
  ~ScriptServer() {
    thread_.join();
    ::close(listener_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // What the client sent, line by line; complete once the client is released.
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  bool receivedStartingWith(const std::string& prefix) {
    const auto lines = received();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.rfind(prefix, 0) == 0; });
  }
  void record(const std::string& line) {
    std::lock_guard lock(mutex_);
    received_.push_back(line);
  }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

// A peer that accepts and says nothing until it is let go (or 20 s have passed), then hangs up: a server that
// stalls, for proving that nothing else waits for it.
class StallingServer {
 public:
  ~StallingServer() { letGo(); }
  std::string address() const { return server_.address(); }
  void letGo() { letGo_ = true; }

 private:
  std::atomic<bool> letGo_{false};
  ScriptServer server_{[this](ScriptServer::Peer&) {
    for (int waited = 0; !letGo_ && waited < 20000; ++waited) QThread::msleep(1);
  }};
};

// A POP3 client for a script server: a short time-out, and plain text allowed, since scripts speak no TLS.
inline std::unique_ptr<MailClient> popClientOf(const ScriptServer& server) {
  auto mail = std::make_unique<MailClient>();
  mail->popServer = server.address();
  mail->popAccount = "user";
  mail->popPassword = "secret";
  mail->timeout = 2;
  mail->allowPlainText = true;
  return mail;
}

}  // namespace grelvane::testing
