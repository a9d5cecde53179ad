/*
 * Encrypts texts with a key kept in a file and decrypts them again, using libsodium's secretbox.
 * protect and unprotect both get the key through loadKey, which keeps it in memory after the first
 * success. A protected value is the marker followed by the Base64 form of nonce, authentication
 * tag and ciphertext, so it carries everything but the key.
 */
#include "platform/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/private_files.h"

namespace grelvane::platform {
namespace {

const std::string kMarker = "dp1:";

// The static runs the initialisation once. sodium_init returns 1 when the library was ready
// before, hence the test for zero or more.
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The problem with a key file opened without following a link, or empty when it is fit for use.
std::string keyFileProblem(int fd, int openError) {
  // ELOOP is what open reports when O_NOFOLLOW meets a symlink.
  if (fd < 0) return openError == ELOOP ? "it is a symlink" : std::strerror(openError);
  struct stat status {};
  // Asking the open descriptor checks the very file that is read afterwards, even if the name is
  // given to another one meanwhile.
  if (::fstat(fd, &status) != 0) return std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "it is not a plain file";
  if (status.st_uid != ::geteuid()) return "it belongs to another user";
  if ((status.st_mode & 077) != 0) return "other users may read or change it";
  if (status.st_size != static_cast<off_t>(crypto_secretbox_KEYBYTES))
    return "it holds " + std::to_string(status.st_size) + " bytes, not " + std::to_string(crypto_secretbox_KEYBYTES);
  return "";
}

}  // namespace

std::string DataProtection::defaultKeyFile() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (config + "/grelvane/protection.key").toStdString();
}

DataProtection::DataProtection(std::string keyFile) : keyFile_(std::move(keyFile)) {}

bool DataProtection::isProtected(const std::string& value) { return value.rfind(kMarker, 0) == 0; }

bool DataProtection::readKey() {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer; this way it opens and is
  // then refused as no plain file.
  const int fd = ::open(keyFile_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  keyProblem_ = keyFileProblem(fd, errno);
  std::string bytes(crypto_secretbox_KEYBYTES, '\0');
  if (keyProblem_.empty() && ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    keyProblem_ = "it cannot be read";
  if (fd >= 0) ::close(fd);
  if (!keyProblem_.empty()) return false;
  // Set only after every check has passed, as loadKey takes a key of full length to be ready for
  // use.
  key_ = bytes;
  return true;
}

bool DataProtection::createKey() {
  const std::string folder = QFileInfo(QString::fromStdString(keyFile_)).absolutePath().toStdString();
  QDir().mkpath(QString::fromStdString(folder));
  makePrivate(folder);
  std::string fresh(crypto_secretbox_KEYBYTES, '\0');
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(fresh.data()));
  // Readable by the user alone from the first byte on; O_EXCL lets only one of two racing starts create it.
  const int fd = ::open(keyFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // When another start was first, its key is the one to use. If that file is not fully written
  // yet, the size check in readKey refuses it and this call fails.
  if (fd < 0) return errno == EEXIST && readKey();
  const bool written = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
  // close stands first so that it runs even after a failed write. A partial file is removed,
  // because later loads would refuse it and not replace it.
  if (::close(fd) != 0 || !written) {
    ::unlink(keyFile_.c_str());
    return false;
  }
  key_ = fresh;
  return true;
}

bool DataProtection::loadKey(bool createWhenMissing) {
  if (key_.size() == crypto_secretbox_KEYBYTES) return true;
  if (!sodiumReady()) return false;
  struct stat status {};
  // Anything of that name, a dangling link too, is the key file: it is never replaced by a fresh key.
  if (::lstat(keyFile_.c_str(), &status) == 0) return readKey();
  // unprotect passes false here: a fresh key could not open a value made with an earlier one.
  return createWhenMissing && createKey();
}

std::optional<std::string> DataProtection::protect(const std::string& plain) {
  if (!loadKey(true)) return std::nullopt;
  // Nonce, tag and text lie in one buffer: 5 characters need 24 + 16 + 5 = 45 bytes, which become
  // 60 in Base64.
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(box.data());
  // A new random nonce for each value, as one must not be used twice with the same key. The same
  // text therefore gives a different result each time.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, reinterpret_cast<const unsigned char*>(key_.data()));
  return kMarker + QByteArray::fromStdString(box).toBase64().toStdString();
}

std::optional<std::string> DataProtection::unprotect(const std::string& value) {
  // The marker is tested first, so an unprotected value does not touch the key file.
  if (!isProtected(value) || !loadKey(false)) return std::nullopt;
  // Strict decoding refuses a damaged value; the default would skip the characters it does not
  // know.
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(value.substr(kMarker.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const std::string box = decoded.decoded.toStdString();
  // Keeps the subtractions below from wrapping around. Exactly 40 bytes is valid and stands for an
  // empty text.
  if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
  std::string plain(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  // Opening checks the tag, so an altered value or another key gives nothing rather than garbled
  // text.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 box.size() - crypto_secretbox_NONCEBYTES, nonce,
                                 reinterpret_cast<const unsigned char*>(key_.data())) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace grelvane::platform
