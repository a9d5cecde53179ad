/*
 * Checks the three outcomes of loading a certificate and key: a configuration, neither
 * configuration nor problem, or a problem text alone. Tests that need real files assert made()
 * before they use a path.
 */
#include "web/web_tls.h"

#include <gtest/gtest.h>

#include <QFile>

#include "support/test_certificates.h"

namespace grelvane {
namespace {

TEST(WebTlsLoad, NoFilesMeanPlainHttp) {
  const WebTls tls = webTlsLoad("", "");
  EXPECT_FALSE(tls.configuration);
  // The empty problem is what tells plain HTTP from a failed load, since both leave the
  // configuration unset.
  EXPECT_EQ(tls.problem, "");
}

TEST(WebTlsLoad, ACertificateWithItsKeyServesTls12OrLater) {
  const testing::TestCertificates files;
  ASSERT_TRUE(files.made());
  const WebTls tls = webTlsLoad(files.certificatePath(), files.keyPath());
  // Stops the test here on failure, because the next lines dereference the configuration.
  ASSERT_TRUE(tls.configuration) << tls.problem;
  EXPECT_EQ(tls.configuration->protocol(), QSsl::TlsV1_2OrLater);
  EXPECT_FALSE(tls.configuration->localCertificate().isNull());
}

TEST(WebTlsLoad, FilesThatCannotServeSayWhy) {
  const testing::TestCertificates files;
  ASSERT_TRUE(files.made());
  const std::string cert = files.certificatePath(), key = files.keyPath(), missing = files.path("none.pem");
  struct Case {
    std::string certificate, key, problem;
  };
  // Each row has one cause: half a pair, an absent file, the wrong kind of PEM, or a valid key of
  // another certificate.
  const Case cases[] = {
      {cert, "", "HTTP_TLS_CERT and HTTP_TLS_KEY go together"},
      {"", key, "HTTP_TLS_CERT and HTTP_TLS_KEY go together"},
      {missing, key, missing + ": No such file or directory"},
      {cert, missing, missing + ": No such file or directory"},
      {key, key, key + " holds no PEM certificate"},
      {cert, cert, cert + " holds no unencrypted PEM private key"},
      {cert, files.otherKeyPath(), files.otherKeyPath() + " does not go with " + cert + ": Unable to init SSL"},
  };
  for (const Case& c : cases) {
    const WebTls tls = webTlsLoad(c.certificate, c.key);
    EXPECT_FALSE(tls.configuration) << c.problem;
    // Only the start is compared, so a problem may carry further detail after the expected text.
    EXPECT_EQ(tls.problem.substr(0, c.problem.size()), c.problem) << tls.problem;
  }
}

}  // namespace
}  // namespace grelvane
