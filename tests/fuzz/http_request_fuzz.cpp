#include <algorithm>

#include "fuzz_support.h"
#include "web/http_arrival.h"
#include "web/web_request.h"
#include "web/text_helpers.h"

// A request as the listener receives it, in pieces: when it counts as arrived, its path, its form fields and the
// lookup of a field by name.
namespace grelvane {
namespace {

// A request that has arrived stays arrived as more bytes come, and one refused as too large stays refused.
void requireSteadyArrival(const std::string& received) {
  constexpr std::size_t kPieces = 16;
  Arrival before = Arrival::Partial;
  for (std::size_t piece = 1; piece <= kPieces; ++piece) {
    const Arrival now = requestArrival(received.substr(0, received.size() * piece / kPieces));
    fuzz::require(before == Arrival::Partial || now == before, "an arrival, once decided, stays as it is");
    before = now;
  }
  fuzz::require(before != Arrival::Complete || received.find("\r\n\r\n") != std::string::npos,
                "a request has arrived only with its whole header block");
}

std::string percentEncoded(std::string_view bytes) {
  static const char* const digits[] = {"0123456789ABCDEF", "0123456789abcdef"};
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == ' ') {
      encoded += '+';
      continue;
    }
    const char* hex = digits[i % 2];  // browsers differ in the case of the hex digits
    encoded += {'%', hex[byte >> 4], hex[byte & 15]};
  }
  return encoded;
}

void requireFieldLookup(const WebRequest& request) {
  for (const FormField& field : request.fields) {
    fuzz::require(request.hasField(field.name), "every field is found by its name");
    std::string upper = field.name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    fuzz::require(request.field(upper) == request.field(field.name), "a field name's letter case does not matter");
  }
}

}  // namespace
}  // namespace grelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  const std::string received(fuzz::inputText(data, size));
  requireSteadyArrival(received);
  fuzz::require(formDecode(percentEncoded(received)) == received, "a completely encoded value decodes to its bytes");

  const std::string path = requestLinePath(received);
  fuzz::require(path.find(' ') == std::string::npos && path.find("\r\n") == std::string::npos,
                "the path is one word of the request line");
  if (path.empty()) return 0;
  requireFieldLookup(webRequestMake(path, received, "127.0.0.1", true));
  return 0;
}
