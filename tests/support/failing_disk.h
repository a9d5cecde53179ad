#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <string>
#include <vector>

namespace grelvane::testing {

// A folder whose writes succeed but cannot reach the disk: an ext4 image, sparse and larger than the small tmpfs
// that holds it, mounted over a loop device onto the folder. Once the files written there outgrow the tmpfs, the
// write-back that a sync asks for fails (EIO), as on a disk that gives up. Needs root and a free loop device;
// problem() says why it could not be set up.
class FailingDisk {
 public:
  FailingDisk(const std::string& folder, const std::string& workFolder)
      : folder_(folder), back_(workFolder + "/failing-disk-back") {
    const std::string why = setUp();
    if (!why.empty()) problem_ = why + " (needs root and a loop device)";
  }
  ~FailingDisk() {
    if (mounted_) run({"umount", folder_});
    if (backMounted_) run({"umount", back_});
  }
  FailingDisk(const FailingDisk&) = delete;
  FailingDisk& operator=(const FailingDisk&) = delete;

  const std::string& problem() const { return problem_; }

 private:
  static bool run(const std::vector<std::string>& command) {
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i) arguments << QString::fromStdString(command[i]);
    QProcess process;
    process.start(QString::fromStdString(command[0]), arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
  }
  std::string setUp() {
    QDir().mkpath(QString::fromStdString(back_));
    const QString image = QString::fromStdString(back_ + "/disk.img");
    if (!run({"mount", "-t", "tmpfs", "-o", "size=2M", "tmpfs", back_})) return "cannot mount a tmpfs";
    backMounted_ = true;
    if (!QFile(image).open(QIODevice::WriteOnly) || !QFile::resize(image, 64 * 1024 * 1024))
      return "cannot make the image";
    if (!run({"mkfs.ext4", "-q", "-F", "-O", "^has_journal", "-E", "lazy_itable_init=1,nodiscard", image.toStdString()}))
      return "mkfs.ext4 failed";
    if (!run({"mount", "-o", "loop", image.toStdString(), folder_})) return "cannot mount the image on a loop device";
    mounted_ = true;
    return {};
  }

  std::string folder_, back_, problem_;
  bool backMounted_ = false, mounted_ = false;
};

}  // namespace grelvane::testing
