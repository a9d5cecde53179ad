#include "platform/atomic_file.h"

#include <QFileInfo>
#include <QSaveFile>

namespace grelvane::platform {

bool replaceFile(const std::string& path, const std::string& bytes) {
  const QString name = QString::fromStdString(path);
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const auto size = static_cast<qint64>(bytes.size());
  // Leaving without commit() discards the temporary file.
  if (file.write(bytes.data(), size) != size) return false;
  if (!file.commit()) return false;
  const QFileInfo written(name);
  return written.isFile() && written.size() == size;
}

}  // namespace grelvane::platform
