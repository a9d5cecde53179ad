#pragma once

#include <QSslConfiguration>
#include <optional>
#include <string>

namespace grelvane {

// The web listener's TLS, from the PEM files the settings HTTP_TLS_CERT and HTTP_TLS_KEY name.
struct WebTls {
  std::optional<QSslConfiguration> configuration;  // none: plain HTTP, or files that cannot serve
  std::string problem;                             // why they cannot, for one line
};

// Both paths empty: plain HTTP. Otherwise the certificate (chain) and its unencrypted private key, which must
// belong together.
WebTls webTlsLoad(const std::string& certificatePath, const std::string& keyPath);

}  // namespace grelvane
