#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace grelvane {

// How far a request has come in: its header block complete and, when it declares a Content-Length, its body too.
enum class Arrival { Partial, Complete, TooLarge };

constexpr std::size_t kMaxHeaderBlock = 64 * 1024;
constexpr std::size_t kMaxBody = 1024 * 1024;

Arrival requestArrival(const std::string& received);

// The value of the first header line of that name (letter case ignored) of the request's header block, blanks
// trimmed; none without such a line.
std::optional<std::string> headerField(const std::string& request, std::string_view name);

// The path of a request line "GET <path> " or "POST <path> " (upper-case method only); empty for any other.
std::string requestLinePath(const std::string& received);

}  // namespace grelvane
