#pragma once

#include <optional>
#include <string>

namespace grelvane::platform {

// Per-user protection of secrets stored in files: a random key in the user's config folder (mode 0600, created
// on first use) and libsodium's secretbox. A protected value reads "dp1:" + base64(nonce + ciphertext). A key
// file that others could know (a symlink, another owner, readable or writable by others) or of the wrong size is
// refused and left as it is: nothing is opened or protected with it.
class DataProtection {
 public:
  // The key file in use: $XDG_CONFIG_HOME (or ~/.config) + "/grelvane/protection.key".
  static std::string defaultKeyFile();
  explicit DataProtection(std::string keyFile = defaultKeyFile());

  static bool isProtected(const std::string& value);
  // Empty when the key cannot be read or created.
  std::optional<std::string> protect(const std::string& plain);
  // Empty when the value is not ours to open (another user's key, damaged text, no key).
  std::optional<std::string> unprotect(const std::string& value);
  // Why the key file was refused ("it is a symlink", ...); empty while it was not.
  const std::string& keyProblem() const { return keyProblem_; }
  const std::string& keyFile() const { return keyFile_; }

 private:
  bool loadKey(bool createWhenMissing);
  bool readKey();
  bool createKey();

  std::string keyFile_;
  std::string key_;
  std::string keyProblem_;
};

}  // namespace grelvane::platform
