#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <iostream>

#include "mail/mail_connection.h"
#include "support/mail_rig.h"

// The TLS offer of a mail connection, against OpenSSL's own test server on loopback, which accepts one protocol
// version and suite at a time.
namespace grelvane::testing {
namespace {

class TlsSuitesTest : public MailRigTest {
 protected:
  // Starts the server with the rig's certificate; the port it listens on, or 0.
  uint16_t startServer(const QStringList& offer) {
    const QString tls = QString::fromStdString(rig().folder()) + "/tls/";
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start("openssl", QStringList{"s_server", "-accept", "127.0.0.1:0", "-cert", tls + "cert.pem", "-key",
                                        tls + "key.pem", "-naccept", "1"} + offer);
    static const QRegularExpression accept("ACCEPT 127\\.0\\.0\\.1:(\\d+)");
    QString output;
    while (server.waitForReadyRead(5000)) {
      output += server.readAll();
      if (const auto match = accept.match(output); match.hasMatch()) return match.captured(1).toUShort();
    }
    return 0;
  }
  // Whether this machine's OpenSSL still knows the suite: newer builds drop finite-field DHE altogether.
  static bool toolKnows(const QStringList& offer) {
    const qsizetype cipher = offer.indexOf("-cipher");
    if (cipher < 0) return true;
    QProcess ciphers;
    ciphers.start("openssl", {"ciphers", offer.at(cipher + 1)});
    return ciphers.waitForFinished(5000) && ciphers.exitCode() == 0;
  }
  void TearDown() override {
    server.kill();
    server.waitForFinished();
  }
  QProcess server;
};

TEST_F(TlsSuitesTest, Tls12OnlyWithForwardSecretAeadSuites) {
  const struct {
    const char* name;
    QStringList offer;
    bool accepted;
  } cases[] = {
      {"TLS 1.3", {"-tls1_3"}, true},
      {"ECDHE with AES-GCM", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, true},
      {"ECDHE with ChaCha20-Poly1305", {"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}, true},
      {"DHE with AES-GCM", {"-tls1_2", "-cipher", "DHE-RSA-AES256-GCM-SHA384"}, true},
      {"static RSA key exchange", {"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, false},
      {"ECDHE with CBC", {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA256"}, false},
      {"TLS 1.1", {"-tls1_1", "-cipher", "ECDHE-RSA-AES128-SHA@SECLEVEL=0"}, false},
  };
  for (const auto& c : cases) {
    if (!toolKnows(c.offer)) {
      std::cout << "not tried, this OpenSSL has no such suite: " << c.name << "\n";
      continue;
    }
    const uint16_t port = startServer(c.offer);
    ASSERT_NE(port, 0) << c.name;
    MailConnection connection(5);
    EXPECT_EQ(connection.open({"127.0.0.1", port}, true), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(connection.tlsProblem().rfind("TLS handshake failed: ", 0), 0u) << c.name;
    }
    server.kill();
    server.waitForFinished();
  }
}

}  // namespace
}  // namespace grelvane::testing
