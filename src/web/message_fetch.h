#pragma once

#include <QObject>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/worker_thread.h"

namespace grelvane {

// One GET of the address (the machine's proxy settings apply), never from a cache, ending after `timeoutMs` at the
// latest, or soon after `stop` is set. The body when the server answered 200; none when the fetch failed, and at
// once for an empty address. Blocks: it runs on the HTTP worker.
// `unoffered`, when given, tells whether no connection or no TLS handshake could be had at all, so that another
// address may serve.
std::optional<std::string> urlFetch(const std::string& address, int timeoutMs, const std::atomic<bool>& stop,
                                    bool* unoffered = nullptr);

// The maker's message, fetched in the background so that the login page never waits for it: the page shows the
// message of the file, and each visit starts a fetch on the HTTP worker unless one is under way. The file is
// replaced, atomically, only when a fetch succeeds; after a failed one it keeps the message fetched last.
class MessageFetch {
 public:
  // `context` lives on the event-loop thread, which hears of each fetch's end; it outlives the worker's jobs.
  MessageFetch(platform::WorkerThread& worker, QObject* context) : worker_(worker), context_(context) {}

  // The addresses in order: the next is tried only when the server offered nothing at the one before (no
  // connection, no TLS), never after a time-out or a certificate that fails its check.
  void start(const std::vector<std::string>& addresses, const std::string& path, int timeoutMs);

 private:
  platform::WorkerThread& worker_;
  QObject* context_;
  // Shared with the fetch under way, whose end clears it even when this object has gone.
  std::shared_ptr<bool> underWay_ = std::make_shared<bool>(false);
};

}  // namespace grelvane
