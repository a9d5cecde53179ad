/*
 * Puts the file-writing helpers to work on real paths in a temporary folder and checks what they
 * leave on disk. One test gives each writer a path that is a symlink and wants a refusal with both
 * link and target unchanged; the other compares the permission bits of new and existing paths. The
 * checks look through lstat, so a link is seen as itself and not as what it points to.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/atomic_file.h"
#include "platform/autostart_entry.h"
#include "platform/private_files.h"

namespace grelvane::platform {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const std::string& path) {
  // Zeroed first, so a failed lstat yields mode 0, which matches none of the modes the tests
  // expect.
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

bool exists(const std::string& path) {
  // A dangling link would count as existing here, because lstat does not follow it.
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

TEST(PrivateFiles, NoWriteGoesThroughASymlink) {
  const struct {
    const char* name;
    std::function<bool(const std::string& path)> write;
  } writers[] = {
      {"create empty", createEmptyFile},
      {"append", [](const std::string& path) { return appendToFile(path, "line\r\n"); }},
      {"replace", [](const std::string& path) { return replaceFile(path, "new text"); }},
      {"make private", makePrivate},
      {"autostart entry", [](const std::string& path) {
         // The entry takes a folder, so the file name is cut off the path; the link has to bear
         // the name the entry writes.
         return AutostartEntry("/opt/grelvane", path.substr(0, path.rfind('/'))).create();
       }},
  };
  for (const auto& writer : writers) {
    // With a dangling link the target must still be absent afterwards: a writer that followed the
    // link would create it.
    for (const bool targetExists : {true, false}) {
      QTemporaryDir dir;
      const std::string folder = dir.path().toStdString();
      const std::string target = folder + "/someone-elses-file";
      const std::string link = folder + "/grelvane.desktop";
      if (targetExists) {
        std::ofstream(target) << "theirs";
        ::chmod(target.c_str(), 0644);
      }
      ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
      const std::string name = std::string(writer.name) + (targetExists ? "" : ", dangling link");
      EXPECT_FALSE(writer.write(link)) << name;
      EXPECT_EQ(exists(target), targetExists) << name;
      if (targetExists) {
        EXPECT_EQ(readAll(target), "theirs") << name;
        EXPECT_EQ(modeOf(target), 0644u) << name;
      }
      struct stat status {};
      EXPECT_TRUE(::lstat(link.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) << name << ": the link stays";
    }
  }
}

TEST(PrivateFiles, WhatTheyCreateOrTightenIsTheUsersAlone) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  // With no umask the 0600 below must come from the helpers themselves; under 077 even a plain
  // 0666 create would end as 0600.
  const mode_t previous = ::umask(0);
  EXPECT_TRUE(createEmptyFile(folder + "/list.txt"));
  EXPECT_FALSE(createEmptyFile(folder + "/list.txt")) << "an existing file is left as it is";
  EXPECT_TRUE(appendToFile(folder + "/log", "one\r\n"));
  EXPECT_TRUE(appendToFile(folder + "/log", "two\r\n"));
  ::umask(previous);
  EXPECT_EQ(modeOf(folder + "/list.txt"), 0600u);
  EXPECT_EQ(modeOf(folder + "/log"), 0600u);
  EXPECT_EQ(readAll(folder + "/log"), "one\r\ntwo\r\n");

  std::ofstream(folder + "/settings") << "KEY=value";
  ::chmod((folder + "/settings").c_str(), 0664);
  ::mkdir((folder + "/keys").c_str(), 0777);
  ::chmod((folder + "/keys").c_str(), 0777);
  EXPECT_TRUE(makePrivate(folder + "/settings"));
  EXPECT_TRUE(makePrivate(folder + "/keys"));
  // A path that does not exist counts as success.
  EXPECT_TRUE(makePrivate(folder + "/missing"));
  EXPECT_EQ(modeOf(folder + "/settings"), 0600u);
  // A folder keeps the owner's execute bit, which is needed to enter it: 0777 becomes 0700, while
  // the file goes from 0664 to 0600.
  EXPECT_EQ(modeOf(folder + "/keys"), 0700u);
  EXPECT_EQ(readAll(folder + "/settings"), "KEY=value");
}

}  // namespace
}  // namespace grelvane::platform
