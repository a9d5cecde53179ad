#include "platform/atomic_file.h"

#include "platform/file_draft.h"
#include "platform/private_files.h"

namespace grelvane::platform {

bool replaceFile(const std::string& path, const std::string& bytes) {
  if (isSymlink(path)) return false;  // the rename would put a file where the user keeps a link
  const std::size_t slash = path.rfind('/');
  FileDraft draft(slash == std::string::npos ? "." : path.substr(0, slash));
  return draft.append(bytes) && draft.finish() && draft.placeOver(path);
}

}  // namespace grelvane::platform
