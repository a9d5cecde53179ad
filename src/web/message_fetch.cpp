/*
 * Fetches a text over HTTP on a worker thread and stores it in a file. MessageFetch::start posts a
 * job that tries the addresses in turn with urlFetch; the job's result goes back to the context's
 * thread, which clears the mark of a fetch under way and replaces the file. A call made while that
 * mark is set does nothing.
 */
#include "web/message_fetch.h"

#include <curl/curl.h>

#include "platform/atomic_file.h"

namespace grelvane {
namespace {

// Called for each piece of the body as it arrives; libcurl treats a return value other than the
// number of bytes given as an error and ends the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// Non-zero ends the transfer: the worker is asked to stop (the program is closing).
int stopAsked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

}  // namespace

std::optional<std::string> urlFetch(const std::string& address, int timeoutMs, const std::atomic<bool>& stop,
                                    bool* unoffered) {
  if (address.empty()) return std::nullopt;
  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::nullopt;
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Grelvane");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  // Keeps libcurl from using signals for its time-outs, which does not suit a program with several
  // threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  // Progress calls are off by default; without this line stopAsked would never run and a closing
  // program would wait for the time-out.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, stopAsked);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &stop);
  // A proxy's cache must not answer for the server.
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  // libcurl does not copy the list, so it is freed only after the transfer.
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  long status = 0;
  const CURLcode result = curl_easy_perform(curl.get());
  // A reply such as 404 is still CURLE_OK for libcurl, hence the check of the status.
  const bool done = result == CURLE_OK && curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
                    status == 200;
  curl_slist_free_all(headers);
  if (unoffered)
    *unoffered = result == CURLE_COULDNT_CONNECT || result == CURLE_SSL_CONNECT_ERROR || result == CURLE_GOT_NOTHING ||
                 result == CURLE_RECV_ERROR;
  return done ? std::optional(std::move(body)) : std::nullopt;
}

void MessageFetch::start(const std::vector<std::string>& addresses, const std::string& path, int timeoutMs) {
  if (*underWay_ || addresses.empty() || addresses.front().empty()) return;
  *underWay_ = true;
  const std::atomic<bool>& stop = worker_.stopFlag();
  // Captures copies and the worker's flag but not this object, which may be gone before the job
  // ends.
  const auto fetch = [addresses, timeoutMs, &stop]() -> std::optional<std::string> {
    for (const std::string& address : addresses) {
      bool unoffered = false;
      if (std::optional<std::string> message = urlFetch(address, timeoutMs, stop, &unoffered)) return message;
      // If the first address refuses the connection, the second is tried; if it answers 404, the
      // loop ends without a message.
      if (!unoffered) break;
    }
    return std::nullopt;
  };
  platform::postJob<std::optional<std::string>>(
      worker_, context_, fetch,
      [underWay = underWay_, path](std::optional<std::string> message) {
        *underWay = false;
        if (message) platform::replaceFile(path, *message);
      });
}

}  // namespace grelvane
