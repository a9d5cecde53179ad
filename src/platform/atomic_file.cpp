#include "platform/atomic_file.h"

#include "platform/file_draft.h"

namespace grelvane::platform {

bool replaceFile(const std::string& path, const std::string& bytes) {
  const std::size_t slash = path.rfind('/');
  FileDraft draft(slash == std::string::npos ? "." : path.substr(0, slash));
  return draft.append(bytes) && draft.finish() && draft.placeOver(path);
}

}  // namespace grelvane::platform
