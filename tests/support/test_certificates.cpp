/*
 * Makes a test CA, keys and a certificate by running the openssl command line tool in a temporary
 * folder. Later steps read files left by earlier ones, so the first failure stops the rest and
 * leaves made() false. A test has to check made() before it uses a path.
 */
#include "support/test_certificates.h"

#include <QFile>
#include <QProcess>

namespace grelvane::testing {
namespace {

bool openssl(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start("openssl", arguments);
  // The exit code means something only after a normal exit, so a crash, a failed start or a run
  // over 60 seconds counts as failure.
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

}  // namespace

TestCertificates::TestCertificates() {
  const QString dir = folder_.path();
  // -nodes leaves the keys unencrypted, so openssl asks for no passphrase.
  const QStringList newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  // The extensions come from a file because x509 -req does not take them over from the request by
  // itself.
  made_ = writeFile(folder_.filePath("cert.ext"),
                    "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n") &&
          openssl(dir, QStringList{"req", "-x509"} + newKey +
                           QStringList{"-days", "2", "-subj", "/CN=Grelvane Web Test CA", "-addext",
                                       "basicConstraints=critical,CA:TRUE", "-keyout", "ca-key.pem", "-out",
                                       "ca.pem"}) &&
          openssl(dir, QStringList{"req"} + newKey +
                           QStringList{"-subj", "/CN=localhost", "-keyout", "key.pem", "-out", "cert.csr"}) &&
          openssl(dir, {"x509", "-req", "-in", "cert.csr", "-CA", "ca.pem", "-CAkey", "ca-key.pem", "-CAcreateserial",
                        "-days", "2", "-extfile", "cert.ext", "-out", "cert.pem"}) &&
          openssl(dir, {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out",
                        "other-key.pem"});
}

}  // namespace grelvane::testing
