#pragma once

#include <glib.h>

#include <string>
#include <string_view>

// Header encoded-word payloads as senders write them, for checks of what decoding gives back.
namespace grelvane::testing {

inline std::string base64Of(std::string_view bytes, bool padded) {
  char* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  if (!padded) text.erase(text.find_last_not_of('=') + 1);
  return text;
}

// Every byte but letters and digits escaped, a space as "_".
inline std::string qEncodedOf(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (const unsigned char c : bytes) {
    if (g_ascii_isalnum(c)) text += static_cast<char>(c);
    else if (c == ' ') text += '_';
    else text += {'=', hex[c >> 4], hex[c & 15]};
  }
  return text;
}

}  // namespace grelvane::testing
