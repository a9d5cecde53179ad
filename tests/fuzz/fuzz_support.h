#pragma once

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// What every fuzz target shares. A target is one function, LLVMFuzzerTestOneInput, run by libFuzzer in the fuzzing
// build and by replay_main.cpp over the stored corpus in the ordinary build.
namespace grelvane {
class MailClient;
}

namespace grelvane::fuzz {

// A broken promise of the code under test counts like a crash: libFuzzer keeps the input, a replay fails.
inline void require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "finding: %s\n", promise);
  std::abort();
}

inline bool isValidUtf8(std::string_view text) { return g_utf8_validate_len(text.data(), text.size(), nullptr); }

inline std::string_view inputText(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Sockets and files of Qt need an application object; one for the whole process.
void ensureQtApplication();

// The end of a filter run over a logged-on client: each listed message fetched, and marked once it came whole, then
// QUIT. Every fetched From is UTF-8, and no more deletions are refused than were marked.
void fetchAndMarkEach(MailClient& client, const std::vector<int>& numbers);

}  // namespace grelvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
