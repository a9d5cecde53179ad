/*
 * Checks that texts sealed by DataProtection can be opened again with the same key file and with
 * nothing else. The key is made on first use and read back by later objects. A key file that is a
 * symlink, open to others, of the wrong size or no plain file makes both protect and unprotect
 * fail, and keyProblem gives the reason. The bad key files are mostly made from a good key, so it
 * is the state of the file that causes the refusal.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/data_protection.h"

namespace grelvane::platform {
namespace {

// chmod sets the exact mode whatever the umask is. It comes after the write, as the stream has
// closed the file by then.
void writeWithMode(const std::string& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void copyWithMode(const std::string& from, const std::string& to, mode_t mode) {
  std::ifstream in(from, std::ios::binary);
  writeWithMode(to, std::string(std::istreambuf_iterator<char>(in), {}), mode);
}

TEST(DataProtection, RoundTripsWithAPrivateKeyCreatedOnFirstUse) {
  QTemporaryDir dir;
  // The folder sub does not exist, so the first protect() has to create it along with the key.
  const std::string keyFile = dir.path().toStdString() + "/sub/protection.key";
  DataProtection protection(keyFile);
  const auto sealed = protection.protect("s3cret \xC3\x9F");
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(DataProtection::isProtected(*sealed));
  EXPECT_EQ(sealed->find("s3cret"), std::string::npos);
  EXPECT_NE(*sealed, *protection.protect("s3cret \xC3\x9F"));  // a fresh nonce every time
  EXPECT_EQ(QFileInfo(QString::fromStdString(keyFile)).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

  // A second object knows the key from the file alone, which shows that the key was stored.
  DataProtection later(keyFile);
  EXPECT_EQ(later.unprotect(*sealed), "s3cret \xC3\x9F");
}

TEST(DataProtection, RefusesWhatItCannotOpen) {
  QTemporaryDir dir;
  DataProtection mine(dir.path().toStdString() + "/mine.key");
  DataProtection theirs(dir.path().toStdString() + "/theirs.key");
  const std::string sealed = *theirs.protect("their secret");
  // The four texts fail at different points: sealed under another key, not Base64 after the
  // prefix, just three bytes once decoded, and no prefix at all.
  EXPECT_FALSE(mine.unprotect(sealed));
  EXPECT_FALSE(mine.unprotect("dp1:not base64 !!"));
  EXPECT_FALSE(mine.unprotect("dp1:AAAA"));
  EXPECT_FALSE(mine.unprotect("plain text"));
  std::string tampered = sealed;
  char& inCiphertext = tampered[tampered.size() / 2];  // not the last group, whose spare bits decode to nothing
  // An A becomes B and anything else becomes A, so the letter is sure to change.
  inCiphertext = inCiphertext == 'A' ? 'B' : 'A';
  EXPECT_FALSE(theirs.unprotect(tampered));
}

// A key file that someone else could know, or that is damaged, is not used and not replaced.
TEST(DataProtection, RefusesAKeyFileOthersCouldKnowAndLeavesItAlone) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string goodKey = folder + "/good.key";
  // This text would open with any faithful copy of good.key. When a copy is refused below, its
  // content cannot be the reason.
  const std::string sealed = *DataProtection(goodKey).protect("secret");
  struct Case {
    const char* name;
    std::function<void(const std::string& keyFile)> make;
    std::string problem;
  };
  std::vector<Case> cases = {
      {"a symlink to a good key", [&](const std::string& k) { ASSERT_EQ(::symlink(goodKey.c_str(), k.c_str()), 0); },
       "it is a symlink"},
      {"readable by others", [&](const std::string& k) { copyWithMode(goodKey, k, 0644); },
       "other users may read or change it"},
      {"writable by the group", [&](const std::string& k) { copyWithMode(goodKey, k, 0620); },
       "other users may read or change it"},
      {"of the wrong size", [&](const std::string& k) { writeWithMode(k, std::string(31, 'k'), 0600); },
       "it holds 31 bytes, not 32"},
      {"a folder", [&](const std::string& k) { ASSERT_EQ(::mkdir(k.c_str(), 0700), 0); }, "it is not a plain file"},
  };
  // Giving a file to another user takes root rights, so this case joins the list only when the
  // test runs as root.
  if (::geteuid() == 0)
    cases.push_back({"another user's", [&](const std::string& k) {
                       copyWithMode(goodKey, k, 0600);
                       ASSERT_EQ(::chown(k.c_str(), 65534, 65534), 0);
                     },
                     "it belongs to another user"});
  for (const Case& c : cases) {
    const std::string keyFile = folder + "/" + c.name + ".key";
    c.make(keyFile);
    const QFileInfo before(QString::fromStdString(keyFile));
    DataProtection protection(keyFile);
    EXPECT_FALSE(protection.unprotect(sealed)) << c.name;
    // A fresh key would make protect() work again, but whatever was sealed under the old key would
    // be lost.
    EXPECT_FALSE(protection.protect("new secret")) << c.name << ": no fresh key in its place either";
    EXPECT_EQ(protection.keyProblem(), c.problem) << c.name;
    const QFileInfo after(QString::fromStdString(keyFile));
    // The kind and size of the entry must be unchanged, so the key file was neither replaced nor
    // rewritten at another length.
    EXPECT_EQ(after.isSymLink(), before.isSymLink()) << c.name;
    EXPECT_EQ(after.size(), before.size()) << c.name;
  }
  // Opening the text once more shows that the good key, the target of the symlink case, is intact.
  EXPECT_EQ(DataProtection(goodKey).unprotect(sealed), "secret");
}

}  // namespace
}  // namespace grelvane::platform
