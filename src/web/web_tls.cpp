/*
 * Builds the server's TLS configuration from a certificate file and a key file, or gives one line
 * saying why it cannot. webTlsLoad reads and parses both, then tries the finished configuration on
 * a local socket pair, so that a key of another certificate is found at loading and not at a
 * browser's first connection.
 */
#include "web/web_tls.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tls_policy.h"

namespace grelvane {
namespace {

std::optional<QByteArray> fileRead(const std::string& path, std::string& problem) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    problem = path + ": " + file.errorString().toStdString();
    return std::nullopt;
  }
  return file.readAll();
}

// QSslKey has to be told the algorithm, so RSA is tried and then EC. The result is null when the
// text parses as neither.
QSslKey privateKeyOf(const QByteArray& pem) {
  for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec})
    if (QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey); !key.isNull()) return key;
  return {};
}

// TLS sets up its context, the key's check against the certificate among it, as a server socket starts its
// handshake, before any byte is exchanged: a socket pair of our own serves, and no peer is waited for.
std::string setupProblem(const QSslConfiguration& configuration) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::strerror(errno);
  std::string problem;
  {
    QSslSocket probe;
    probe.setSslConfiguration(configuration);
    // Connected before the handshake starts, because the error can be emitted inside that call.
    QObject::connect(&probe, &QSslSocket::errorOccurred, [&] { problem = probe.errorString().toStdString(); });
    // On success the probe owns ends[0] and closes it; after a failure it is still ours to close.
    // ends[1] is ours in both cases.
    if (probe.setSocketDescriptor(ends[0])) {
      probe.startServerEncryption();
      probe.abort();
    } else {
      problem = probe.errorString().toStdString();
      ::close(ends[0]);
    }
  }
  ::close(ends[1]);
  return problem;
}

}  // namespace

WebTls webTlsLoad(const std::string& certificatePath, const std::string& keyPath) {
  if (certificatePath.empty() && keyPath.empty()) return {};
  if (certificatePath.empty() || keyPath.empty()) return {std::nullopt, "HTTP_TLS_CERT and HTTP_TLS_KEY go together"};
  std::string problem;
  const std::optional<QByteArray> certificatePem = fileRead(certificatePath, problem);
  // The key is not read after a certificate that failed, so `problem` keeps the first error and
  // one check of keyPem covers both files.
  const std::optional<QByteArray> keyPem = certificatePem ? fileRead(keyPath, problem) : std::nullopt;
  if (!keyPem) return {std::nullopt, problem};
  const QList<QSslCertificate> chain = QSslCertificate::fromData(*certificatePem, QSsl::Pem);
  if (chain.isEmpty()) return {std::nullopt, certificatePath + " holds no PEM certificate"};
  const QSslKey key = privateKeyOf(*keyPem);
  if (key.isNull()) return {std::nullopt, keyPath + " holds no unencrypted PEM private key"};
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  platform::tlsPolicyApply(configuration);
  configuration.setLocalCertificateChain(chain);
  configuration.setPrivateKey(key);
  // No certificate is asked of the browser; users are told apart by the log-in instead.
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  if (problem = setupProblem(configuration); !problem.empty())
    return {std::nullopt, keyPath + " does not go with " + certificatePath + ": " + problem};
  return {configuration, ""};
}

}  // namespace grelvane
