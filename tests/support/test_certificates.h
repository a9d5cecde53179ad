#pragma once

#include <QTemporaryDir>
#include <string>

namespace grelvane::testing {

// A test CA, a certificate it signed for localhost and 127.0.0.1 with its key, and a key of another pair that goes
// with neither; made by openssl in a folder of their own.
class TestCertificates {
 public:
  TestCertificates();

  bool made() const { return made_; }
  std::string path(const char* name) const { return folder_.filePath(name).toStdString(); }
  std::string caPath() const { return path("ca.pem"); }
  std::string certificatePath() const { return path("cert.pem"); }
  std::string keyPath() const { return path("key.pem"); }
  std::string otherKeyPath() const { return path("other-key.pem"); }

 private:
  QTemporaryDir folder_;
  bool made_ = false;
};

}  // namespace grelvane::testing
