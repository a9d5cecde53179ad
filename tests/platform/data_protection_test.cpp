#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/data_protection.h"

namespace grelvane::platform {
namespace {

TEST(DataProtection, RoundTripsWithAPrivateKeyCreatedOnFirstUse) {
  QTemporaryDir dir;
  const std::string keyFile = dir.path().toStdString() + "/sub/protection.key";
  DataProtection protection(keyFile);
  const auto sealed = protection.protect("s3cret \xC3\x9F");
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(DataProtection::isProtected(*sealed));
  EXPECT_EQ(sealed->find("s3cret"), std::string::npos);
  EXPECT_NE(*sealed, *protection.protect("s3cret \xC3\x9F"));  // a fresh nonce every time
  EXPECT_EQ(QFileInfo(QString::fromStdString(keyFile)).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

  DataProtection later(keyFile);
  EXPECT_EQ(later.unprotect(*sealed), "s3cret \xC3\x9F");
}

TEST(DataProtection, RefusesWhatItCannotOpen) {
  QTemporaryDir dir;
  DataProtection mine(dir.path().toStdString() + "/mine.key");
  DataProtection theirs(dir.path().toStdString() + "/theirs.key");
  const std::string sealed = *theirs.protect("their secret");
  EXPECT_FALSE(mine.unprotect(sealed));
  EXPECT_FALSE(mine.unprotect("dp1:not base64 !!"));
  EXPECT_FALSE(mine.unprotect("dp1:AAAA"));
  EXPECT_FALSE(mine.unprotect("plain text"));
  std::string tampered = sealed;
  char& inCiphertext = tampered[tampered.size() / 2];  // not the last group, whose spare bits decode to nothing
  inCiphertext = inCiphertext == 'A' ? 'B' : 'A';
  EXPECT_FALSE(theirs.unprotect(tampered));
}

}  // namespace
}  // namespace grelvane::platform
