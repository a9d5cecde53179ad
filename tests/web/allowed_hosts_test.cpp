/*
 * Checks which Host values count as this server's own, as a table of names against port 7000 and a
 * settings list, and what a refused request gets back.
 */
#include "web/allowed_hosts.h"

#include <gtest/gtest.h>

#include <QHostInfo>
#include <QNetworkInterface>

namespace grelvane {
namespace {

TEST(HostAllowed, ThisMachinesNamesAndTheSettingsOnesWithTheBoundPortOrNone) {
  const std::string hostName = QHostInfo::localHostName().toStdString();
  const std::string address = QNetworkInterface::allAddresses().front().toString().toStdString();
  // Spaces, capitals and a port in the list do not matter: "MAIL.example" passes through the entry
  // "Mail.Example:7000".
  const std::string extra = " grelvane.home.test , Mail.Example:7000";
  struct Case {
    std::string host;
    bool allowed;
  };
  // A missing port passes, 7001 or "x" does not. Names are compared whole, so a listed name
  // followed by ".evil.example" is refused. IPv6 comes in brackets, which are added when the
  // machine's first address holds a colon.
  const Case cases[] = {
      {"localhost", true},
      {"LocalHost:7000", true},
      {"localhost.:7000", true},
      {"127.0.0.1:7000", true},
      {"127.8.9.10", true},
      {"[::1]:7000", true},
      {hostName, true},
      {hostName + ":7000", true},
      {address.find(':') == std::string::npos ? address : "[" + address + "]", true},
      {"grelvane.home.test:7000", true},
      {"MAIL.example", true},
      {"localhost:7001", false},
      {"127.0.0.1:x", false},
      {"evil.example", false},
      {"evil.example:7000", false},
      {"grelvane.home.test.evil.example", false},
      {"[::1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hostAllowed(c.host, extra, 7000), c.allowed) << c.host;
}

TEST(MisdirectedAnswer, IsA421ThatNamesTheSetting) {
  const HttpAnswer answer = misdirectedAnswer();
  EXPECT_EQ(answer.status, "421 Misdirected Request");
  EXPECT_NE(answer.body.find("HTTP_HOSTS"), std::string::npos);
  EXPECT_EQ(httpResponseBytes(answer).rfind("HTTP/1.1 421 Misdirected Request\r\n", 0), 0u);
}

}  // namespace
}  // namespace grelvane
