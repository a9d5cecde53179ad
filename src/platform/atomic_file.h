#pragma once

#include <string>

namespace grelvane::platform {

// Replaces the file at `path` with `bytes` as one step: the bytes go to a temporary file in the same folder, which
// is then renamed over the old file. True only when the new file is in place with exactly that many bytes; on
// failure the old file (or none) stays as it was and no partial file is left behind.
bool replaceFile(const std::string& path, const std::string& bytes);

}  // namespace grelvane::platform
