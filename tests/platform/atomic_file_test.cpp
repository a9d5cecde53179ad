/*
 * Checks that files are replaced whole or not at all. replaceFile does it in one call; FileDraft
 * splits it into steps: append the content, finish, then place the draft under a name. The tests
 * work in temporary folders and look at what remains there after success, after a failed write and
 * after a dropped draft, since a stray file counts as a failure just as wrong content does.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/file_draft.h"
#include "support/file_size_limit.h"

namespace grelvane {
namespace {

// The "<missing>" text keeps an absent file apart from an empty one, which reads as "".
std::string readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
}

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNothingElse) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("list.txt").toStdString();
  ASSERT_TRUE(platform::replaceFile(path, "first\r\n"));
  ASSERT_TRUE(platform::replaceFile(path, "second, longer\r\n"));
  ASSERT_TRUE(platform::replaceFile(path, ""));
  EXPECT_EQ(readAll(dir.filePath("list.txt")), "");
  // Hidden files are listed too, so a leftover whose name starts with a dot would be noticed.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.txt"});
}

// A write that fails part of the way (a full disk) must fail the replacement before the rename.
TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndLeavesNoNewOne) {
  struct Case {
    const char* what;
    std::string before;  // empty: no file yet
  } cases[] = {{"an existing file", "old content\r\n"}, {"no file yet", ""}};
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    const QStringList expected = c.before.empty() ? QStringList{} : QStringList{"settings.ini"};
    if (!c.before.empty()) {
      ASSERT_TRUE(platform::replaceFile(path.toStdString(), c.before));
    }
    {
      // The limit lasts only for this block. Asking for 8192 bytes under a limit of 4096 makes the
      // write fail after it has begun, not when the file is opened.
      testing::FileSizeLimit limit(4096);
      EXPECT_FALSE(platform::replaceFile(path.toStdString(), std::string(8192, 'x'))) << c.what;
    }
    EXPECT_EQ(readAll(path), c.before.empty() ? "<missing>" : c.before) << c.what;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected) << c.what;
  }
}

// A draft shows up in its folder only when it is placed: nothing half-written is ever seen under any name, a draft
// that is dropped leaves nothing, and a draft placed over a file takes the file's mode.
TEST(FileDraft, IsSeenOnlyWhenPlacedAndReplacesAFileWithItsMode) {
  QTemporaryDir dir;
  const auto entries = [&dir] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
  const std::string path = dir.filePath("a.txt").toStdString();
  {
    // The inner block ends the draft's life before the folder is listed, which is what drops it.
    platform::FileDraft dropped(dir.path().toStdString());
    ASSERT_TRUE(dropped.append("never placed") && dropped.finishUnsynced());
  }
  EXPECT_EQ(entries(), QStringList{});

  platform::FileDraft first(dir.path().toStdString());
  ASSERT_TRUE(first.append("first\r\n"));
  EXPECT_EQ(entries(), QStringList{}) << "a draft has no name in the folder";
  ASSERT_TRUE(first.finishUnsynced() && first.placeAsNew(path));
  // A mode set by hand does not depend on the umask, so finding 0640 again later shows that it was
  // carried over from the replaced file.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  platform::FileDraft second(dir.path().toStdString());
  ASSERT_TRUE(second.append("second\r\n") && second.finish());
  // A refused placeAsNew must leave the draft usable: the same draft is read and then placed over
  // the file below.
  EXPECT_FALSE(second.placeAsNew(path)) << "a file is there";
  EXPECT_EQ(readAll(QString::fromStdString(second.contentPath())), "second\r\n") << "read before it is placed";
  ASSERT_TRUE(second.placeOver(path));
  EXPECT_EQ(readAll(dir.filePath("a.txt")), "second\r\n");
  struct stat placed {};
  ASSERT_EQ(::stat(path.c_str(), &placed), 0);
  // The mask removes the file type bits from st_mode and leaves the permission bits to compare.
  EXPECT_EQ(placed.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), QStringList{"a.txt"});
}

TEST(AtomicFile, AFolderThatCannotHoldTheFileFails) {
  QTemporaryDir dir;
  EXPECT_FALSE(platform::replaceFile(dir.filePath("missing/file.txt").toStdString(), "x"));
  QDir().mkpath(dir.filePath("in-the-way"));
  // A folder already has this name, and a file cannot be renamed over a folder.
  EXPECT_FALSE(platform::replaceFile(dir.filePath("in-the-way").toStdString(), "x"));
  // Only files are listed, so the folder made above does not count and an empty list means nothing
  // was left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

}  // namespace
}  // namespace grelvane
