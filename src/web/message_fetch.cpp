#include "web/message_fetch.h"

#include <curl/curl.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/atomic_file.h"
#include "web/text_helpers.h"

namespace grelvane {
namespace {

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

}  // namespace

std::string urlFetch(const std::string& address, int timeoutMs) {
  if (address.empty()) return "";
  CurlHandle curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return "";
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Grelvane");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  // A proxy's cache must not answer for the server.
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  long status = 0;
  const bool done = curl_easy_perform(curl.get()) == CURLE_OK &&
                    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  curl_slist_free_all(headers);
  return done ? body : "";
}

std::string urlFetchToFile(const std::string& address, const std::string& path, int timeoutMs) {
  std::string body = urlFetch(address, timeoutMs);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || fileReadAll(path) != body) platform::replaceFile(path, body);
  return body;
}

}  // namespace grelvane
