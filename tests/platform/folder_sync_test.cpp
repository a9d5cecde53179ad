#include "platform/folder_sync.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <limits>

#include "platform/file_draft.h"
#include "support/failing_disk.h"

namespace grelvane {
namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// Places `count` files of `size` bytes in `folder`, each counted by `sync`.
void placeFiles(platform::FolderSync& sync, const std::string& folder, int count, std::size_t size) {
  for (int k = 0; k < count; ++k) {
    platform::FileDraft draft(folder);
    ASSERT_TRUE(draft.append(std::string(size, 'x')) && draft.finishUnsynced());
    ASSERT_TRUE(draft.placeAsNew(folder + "/" + std::to_string(k) + ".txt"));
    sync.filePlaced(draft.size());
  }
}

TEST(FolderSync, SyncsAFolderWhateverItsBatchesAndFailsWithoutOne) {
  struct Case {
    const char* what;
    platform::SyncBatch batch;
    bool folderThere;
  } cases[] = {
      {"a background sync after each file", {1, kNever}, true},
      {"one after every few kilobytes", {kNever, 10000}, true},
      {"none during the run", {kNever, kNever}, true},
      {"no folder", {1, 1}, false},
  };
  for (const Case& c : cases) {
    QTemporaryDir root;
    const std::string folder = root.filePath("spam").toStdString();
    if (c.folderThere) {
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    }
    platform::FolderSync sync(folder, c.batch);
    if (c.folderThere) {
      ASSERT_NO_FATAL_FAILURE(placeFiles(sync, folder, 200, 3000));
    } else {
      sync.filePlaced(3000);
    }
    EXPECT_EQ(sync.sync(), c.folderThere) << c.what;
  }
}

// The files outgrow the failing disk, so their write-back fails. When a background sync is the one that meets the
// failure, the system reports it to no later sync of the same open folder: the sync at the end must fail all the
// same. Once the failed write-back is over the disk has nothing more to fail, as a folder opened then shows.
TEST(FolderSync, AWriteBackThatFailedInTheBackgroundFailsTheSyncAtTheEnd) {
  constexpr int kFiles = 25;  // of 120 KB outgrow the failing disk's 2 MB
  struct Case {
    const char* what;
    platform::SyncBatch batch;
  } cases[] = {
      {"a background sync after the last file", {kFiles, kNever}},
      {"no background sync", {kNever, kNever}},
  };
  for (const Case& c : cases) {
    QTemporaryDir root;
    const std::string folder = root.filePath("spam").toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const testing::FailingDisk disk(folder, root.path().toStdString());
    if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();

    platform::FolderSync sync(folder, c.batch);
    ASSERT_NO_FATAL_FAILURE(placeFiles(sync, folder, kFiles, 120000));
    EXPECT_FALSE(sync.sync()) << c.what;
    EXPECT_TRUE(platform::FolderSync(folder).sync()) << c.what << ": nothing was left to fail";
  }
}

}  // namespace
}  // namespace grelvane
