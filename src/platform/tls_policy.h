#pragma once

#include <QSslConfiguration>

namespace grelvane::platform {

// The TLS the program speaks on either side, to the mail servers and to browsers: TLS 1.2 or later, and of TLS 1.2
// only suites with an ephemeral key exchange and authenticated encryption.
void tlsPolicyApply(QSslConfiguration& configuration);

}  // namespace grelvane::platform
