/*
 * Plays the server side of a mail log-on line by line, so that a client's handling of TLS upgrades
 * and token answers can be tested without a provider. pop3Script and smtpScript each turn a
 * TokenServer into a script for ScriptServer, which runs it on its own thread for one client. Both
 * keep a local TLS flag that decides what the next capability answer offers, and both hand the
 * token exchange to answerToken with the words of their protocol. FakeTls supplies the certificate
 * they share.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <stdexcept>
#include <string>

#include "support/script_server.h"

// Scripted POP3 and SMTP servers that take an OAuth2 access token (SASL XOAUTH2) over TLS with a certificate made
// for this run, as the big providers' servers do, and record every line they get.
namespace grelvane::testing {

using FakeServer = ScriptServer;

inline std::string base64Of(const std::string& text) { return QByteArray::fromStdString(text).toBase64().toStdString(); }

// A certificate and key for 127.0.0.1, made once per run and trusted by this process's TLS connections.
struct FakeTls {
  QSslCertificate certificate;
  QSslKey key;

  static const FakeTls& get() {
    // The local static runs make() once, even when a test and a script thread ask at the same
    // time. If make() throws, the next call tries again.
    static const FakeTls tls = make();
    return tls;
  }

 private:
  static FakeTls make() {
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    // The outcome isn't looked at here: an openssl that is absent, fails or runs too long shows
    // below as a null key or an empty certificate list, and throws.
    openssl.waitForFinished(30000);
    QFile keyFile(dir.filePath("key.pem"));
    keyFile.open(QIODevice::ReadOnly);
    FakeTls tls;
    tls.key = QSslKey(keyFile.readAll(), QSsl::Ec);
    const auto certificates = QSslCertificate::fromPath(dir.filePath("cert.pem"));
    if (tls.key.isNull() || certificates.isEmpty()) throw std::runtime_error("openssl made no test certificate");
    tls.certificate = certificates.front();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(tls.certificate);
    // A socket takes the default configuration when it is constructed, so the first get() has to
    // come before the client socket that is to trust this certificate.
    QSslConfiguration::setDefaultConfiguration(configuration);
    return tls;
  }
};

// How a fake server treats a token log-on.
enum class Xoauth2Offer { Always, BeforeTlsOnly, Never };
enum class TokenAnswer { Accept, ErrorChallenge, RefuseAtOnce };
struct TokenServer {
  bool offersTls = true;
  Xoauth2Offer xoauth2 = Xoauth2Offer::Always;
  TokenAnswer answer = TokenAnswer::Accept;

  bool offersXoauth2(bool tls) const {
    // BeforeTlsOnly gives a server that withdraws the mechanism after the upgrade: offered while
    // `tls` is false, absent from the next capability answer.
    return xoauth2 == Xoauth2Offer::Always || (xoauth2 == Xoauth2Offer::BeforeTlsOnly && !tls);
  }
};

// The words of a protocol's SASL exchange.
struct SaslWords {
  std::string challenge, accepted, refused;
};
inline const SaslWords kPop3Words{"+ ", "+OK logged on", "-ERR [AUTH] Authentication failed."};
inline const SaslWords kSmtpWords{"334 ", "235 2.7.0 Authentication successful", "535 5.7.8 Authentication failed"};
inline const std::string kErrorJson = R"({"status":"invalid_token","schemes":"bearer","scope":"mail"})";

// Answers AUTH XOAUTH2 as a provider does; false when the client went away.
inline bool answerToken(FakeServer::Peer& peer, const std::string& command, TokenAnswer answer, const SaslWords& words) {
  // Refuses on the command line alone, without asking for a token that the client may not have
  // sent yet.
  if (answer == TokenAnswer::RefuseAtOnce) {
    peer.send(words.refused + "\r\n");
    return true;
  }
  // The bare command carries no token, so an empty challenge asks for it and the next line is
  // taken as the token. A command with the token on the same line skips this step.
  if (command == "AUTH XOAUTH2") {
    peer.send(words.challenge + "\r\n");
    if (!peer.readLine()) return false;
  }
  // The error travels as a base64 challenge, and the client has to answer it before the refusal is
  // sent. Sending both at once would hide a client that fails to reply.
  if (answer == TokenAnswer::ErrorChallenge) {
    peer.send(words.challenge + base64Of(kErrorJson) + "\r\n");
    if (!peer.readLine()) return false;  // the client's empty response
  }
  peer.send((answer == TokenAnswer::Accept ? words.accepted : words.refused) + "\r\n");
  return true;
}

inline FakeServer::Script pop3Script(const TokenServer& server) {
  // The settings are copied into the script, which runs on another thread and may outlive the
  // caller's object.
  return [server](FakeServer::Peer& peer) {
    bool tls = false;
    peer.send("+OK ready\r\n");
    while (const auto line = peer.readLine()) {
      if (*line == "CAPA") {
        peer.send(std::string("+OK\r\nUIDL\r\nUSER\r\n") + (server.offersTls && !tls ? "STLS\r\n" : "") +
                  (server.offersXoauth2(tls) ? "SASL PLAIN XOAUTH2\r\n" : "SASL PLAIN\r\n") + ".\r\n");
      } else if (*line == "STLS") {
        peer.send("+OK begin TLS\r\n");
        // The flag is set from the handshake's result, so later capability answers drop STLS and
        // follow the offer for TLS. A failed handshake ends the script.
        if (!(tls = peer.startTls(FakeTls::get().certificate, FakeTls::get().key))) return;
      } else if (line->rfind("AUTH XOAUTH2", 0) == 0) {
        // The token isn't checked: `answer` alone decides whether the log-on succeeds.
        if (!answerToken(peer, *line, server.answer, kPop3Words)) return;
      } else if (*line == "UIDL") {
        peer.send("+OK\r\n1 uid-1\r\n.\r\n");
      } else if (*line == "LIST") {
        peer.send("+OK\r\n1 120\r\n.\r\n");
      } else if (*line == "QUIT") {
        peer.send("+OK bye\r\n");
        return;
      } else {
        peer.send("-ERR unknown command\r\n");
      }
    }
  };
}

inline FakeServer::Script smtpScript(const TokenServer& server) {
  return [server](FakeServer::Peer& peer) {
    bool tls = false;
    peer.send("220 fake ESMTP\r\n");
    while (const auto line = peer.readLine()) {
      if (line->rfind("EHLO", 0) == 0) {
        peer.send(std::string("250-fake\r\n") + (server.offersTls && !tls ? "250-STARTTLS\r\n" : "") +
                  (server.offersXoauth2(tls) ? "250 AUTH PLAIN XOAUTH2\r\n" : "250 AUTH PLAIN LOGIN\r\n"));
      } else if (*line == "STARTTLS") {
        peer.send("220 go ahead\r\n");
        if (!(tls = peer.startTls(FakeTls::get().certificate, FakeTls::get().key))) return;
      } else if (line->rfind("AUTH XOAUTH2", 0) == 0) {
        if (!answerToken(peer, *line, server.answer, kSmtpWords)) return;
      } else if (*line == "DATA") {
        peer.send("354 end with .\r\n");
        // Reads up to the line with a single dot. A client that goes away ends the loop too, since
        // readLine then gives nothing.
        for (auto data = peer.readLine(); data && *data != "."; data = peer.readLine()) {
        }
        peer.send("250 queued\r\n");
      } else if (*line == "QUIT") {
        peer.send("221 bye\r\n");
        return;
      } else {
        // Commands such as MAIL and RCPT land here and are accepted, so a test can go on to DATA.
        peer.send("250 ok\r\n");
      }
    }
  };
}

}  // namespace grelvane::testing
