#pragma once

#include <string>

namespace grelvane {

// A new message from and to `address` with the subject (UTF-8, encoded as the header needs) that carries
// `attachedText`, a whole message, unchanged as its one message/rfc822 part. For a server that refuses to pass a
// message on as it is, for instance because its From header is not the logged-on user.
std::string messageWithAttachedMessage(const std::string& address, const std::string& subject,
                                       const std::string& attachedText);

}  // namespace grelvane
