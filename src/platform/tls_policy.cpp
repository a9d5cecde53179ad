/*
 * Narrows a Qt TLS configuration to the allowed protocol versions and to those supported ciphers
 * that pass allowedCipher; the list keeps Qt's order, not the table's.
 */
#include "platform/tls_policy.h"

#include <QSslCipher>
#include <algorithm>
#include <iterator>

namespace grelvane::platform {
namespace {

// OpenSSL's default list also holds suites with a static RSA key exchange and CBC modes.
constexpr const char* kTls12Suites[] = {
    "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-RSA-AES128-GCM-SHA256",   "ECDHE-ECDSA-AES256-GCM-SHA384",
    "ECDHE-RSA-AES256-GCM-SHA384",   "ECDHE-ECDSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305",
    "DHE-RSA-AES128-GCM-SHA256",     "DHE-RSA-AES256-GCM-SHA384",     "DHE-RSA-CHACHA20-POLY1305",
};

bool allowedCipher(const QSslCipher& cipher) {
  if (cipher.protocol() == QSsl::TlsV1_3) return true;
  return cipher.protocol() == QSsl::TlsV1_2 &&
         std::any_of(std::begin(kTls12Suites), std::end(kTls12Suites),
                     [&](const char* name) { return cipher.name() == QLatin1String(name); });
}

}  // namespace

void tlsPolicyApply(QSslConfiguration& configuration) {
  configuration.setProtocol(QSsl::TlsV1_2OrLater);
  QList<QSslCipher> ciphers;
  for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers())
    if (allowedCipher(cipher)) ciphers << cipher;
  configuration.setCiphers(ciphers);
}

}  // namespace grelvane::platform
