#include "platform/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace grelvane::platform {
namespace {

const std::string kMarker = "dp1:";

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::string DataProtection::defaultKeyFile() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (config + "/grelvane/protection.key").toStdString();
}

DataProtection::DataProtection(std::string keyFile) : keyFile_(std::move(keyFile)) {}

bool DataProtection::isProtected(const std::string& value) { return value.rfind(kMarker, 0) == 0; }

bool DataProtection::loadKey(bool createWhenMissing) {
  if (key_.size() == crypto_secretbox_KEYBYTES) return true;
  if (!sodiumReady()) return false;
  const QString path = QString::fromStdString(keyFile_);
  QFile existing(path);
  if (existing.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = existing.readAll();
    if (bytes.size() != static_cast<int>(crypto_secretbox_KEYBYTES)) return false;
    key_ = bytes.toStdString();
    return true;
  }
  if (!createWhenMissing || QFileInfo::exists(path)) return false;
  QDir().mkpath(QFileInfo(path).absolutePath());
  std::string fresh(crypto_secretbox_KEYBYTES, '\0');
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(fresh.data()));
  // Readable by the user alone from the first byte on; O_EXCL lets only one of two racing starts create it.
  const int fd = ::open(keyFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return errno == EEXIST && loadKey(false);
  const bool written = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
  if (::close(fd) != 0 || !written) {
    ::unlink(keyFile_.c_str());
    return false;
  }
  key_ = fresh;
  return true;
}

std::optional<std::string> DataProtection::protect(const std::string& plain) {
  if (!loadKey(true)) return std::nullopt;
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(box.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), nonce, reinterpret_cast<const unsigned char*>(key_.data()));
  return kMarker + QByteArray::fromStdString(box).toBase64().toStdString();
}

std::optional<std::string> DataProtection::unprotect(const std::string& value) {
  if (!isProtected(value) || !loadKey(false)) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(value.substr(kMarker.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const std::string box = decoded.decoded.toStdString();
  if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
  std::string plain(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 box.size() - crypto_secretbox_NONCEBYTES, nonce,
                                 reinterpret_cast<const unsigned char*>(key_.data())) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace grelvane::platform
