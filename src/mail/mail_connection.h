#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/server_address.h"

class QSslSocket;

namespace grelvane {

// One line-based client connection over TCP, plain or TLS, in blocking mode, for a job on a worker thread, never
// the event-loop thread: every wait (connect, handshake, write, the arrival of more data) blocks the thread it runs
// on and is bounded by the time-out. Made on a worker, it waits in short slices and watches the worker's stop flag:
// once the worker is asked to stop, the wait under way ends within a slice and nothing more is sent, so a stalled
// server never holds up the program's end. (The TCP connect itself waits whole: Qt drops a connection attempt whose
// wait timed out.) The first failure breaks the connection for good, so a session never acts on a half-read answer. Certificates are verified against the trusted CAs of Qt's
// default TLS configuration (the system's store); a failed verification fails the handshake. TLS 1.2 is offered
// with forward-secret AEAD suites only; TLS 1.3 with its own suites; nothing older.
class MailConnection {
 public:
  explicit MailConnection(int timeoutSeconds);
  ~MailConnection();
  MailConnection(const MailConnection&) = delete;
  MailConnection& operator=(const MailConnection&) = delete;

  bool open(const ServerAddress& address, bool tlsFromStart);
  bool startTls();  // upgrades an open plain connection (STLS, STARTTLS)

  // Queues bytes for sending; flush() hands them to the network without waiting, send() waits until all left.
  void queue(std::string_view bytes);
  bool flush();
  bool send(std::string_view bytes);

  // The next line including its line end ("\r\n", or "\n" from a sloppy server); empty on failure. The view
  // stays valid until the next read. With `most`, no more than that many bytes: the start of a longer line, for
  // data of a known length that need not end in a line end (an IMAP literal).
  std::optional<std::string_view> readLine(std::size_t most = SIZE_MAX);

  // Waits up to `ms` for more data, blocking the worker, without breaking the connection when none comes (a server
  // in IDLE is quiet for long); false when none came, the line broke or the worker is asked to stop.
  bool waitForInput(int ms);

  bool broken() const { return broken_; }
  bool encrypted() const;
  // Why the last TLS handshake failed ("certificate not trusted: ...", "TLS handshake failed: ...", or that the
  // server did not answer it, by a time-out or in plain text); empty when none failed, or a connection with TLS
  // from the start failed for another reason (refused, no connection in time).
  const std::string& tlsProblem() const { return tlsProblem_; }
  std::string localAddress() const;  // as an address literal for EHLO, e.g. "[127.0.0.1]"
  void close();  // drops the connection without a word; nothing is sent
  bool abandon();  // breaks the connection for good (a peer that broke the protocol); returns false

 private:
  bool waitForData();
  bool waitForHandshake(bool tlsPort);  // tlsPort: TLS from the start, not an upgrade
  // Runs `wait` (a bounded wait of the socket) in slices until `done` holds; false when the socket is no longer
  // connected, the time-out (or `limitMs`) passed or the worker is asked to stop.
  bool waitInSlices(const std::function<bool()>& done, const std::function<void(int ms)>& wait,
                    std::optional<int> limitMs = std::nullopt);
  bool stopRequested() const { return stop_ && stop_->load(); }
  int waitMs() const { return timeoutMs_; }

  std::unique_ptr<QSslSocket> socket_;
  int timeoutMs_;
  const std::atomic<bool>* stop_ = nullptr;  // the flag of the worker that made the connection
  bool broken_ = false;
  std::string tlsProblem_;
  std::string input_;
  std::size_t consumed_ = 0;
  std::size_t scanned_ = 0;  // bytes after consumed_ already searched for a line end
};

}  // namespace grelvane
