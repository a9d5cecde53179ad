#pragma once

#include <string>

namespace grelvane::platform {

// Replaces the file at `path` with `bytes` as one step: the bytes go to a temporary file in the same folder, which
// is then renamed over the old file. True only when every write and the sync to disk succeeded and the new file is
// in place; on any failure (a full disk, a file size limit) the old file (or none) stays as it was and no partial
// file is left behind. A path that is a symlink is refused (false), never replaced or written through.
bool replaceFile(const std::string& path, const std::string& bytes);

}  // namespace grelvane::platform
