/*
 * Checks the desktop entry that starts the program at log-on. AutostartEntry creates, finds and
 * removes the entry in an autostart folder; forHome makes one for an instance with a home of its
 * own. What was written is judged by reading it back through GLib in launchedCommand, so the tests
 * compare the arguments a program would receive and not the quoting in the file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <glib.h>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart_entry.h"

namespace grelvane::platform {
namespace {

TEST(AutostartEntry, IsFoundInAnyLetterCaseAndRemovedWhole) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/autostart";
  AutostartEntry entry("/opt/my programs/grelvane", folder);
  // The autostart folder itself does not exist yet, and that must count as no entry, not as an
  // error.
  EXPECT_FALSE(entry.exists());
  QDir().mkpath(QString::fromStdString(folder));
  // The spelling differs from the grelvane.desktop that create() writes, so an exact name match
  // would miss this file.
  QFile handMade(QString::fromStdString(folder + "/GrelVane.Desktop"));
  ASSERT_TRUE(handMade.open(QIODevice::WriteOnly));
  handMade.close();
  EXPECT_TRUE(entry.exists());
  entry.remove();
  EXPECT_FALSE(entry.exists());
}

// What a desktop reads back: GLib's key-file reader gives the Exec string, its shell parser the arguments, and
// launching turns a doubled % back into one.
std::optional<std::vector<std::string>> launchedCommand(const std::string& entryFile,
                                                        const std::string& expectedName = "Grelvane") {
  // The g_auto declarations free the GLib objects and strings on each return path below.
  g_autoptr(GKeyFile) keys = g_key_file_new();
  if (!g_key_file_load_from_file(keys, entryFile.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
  g_autoptr(GError) error = nullptr;  // the reader gives a value even when it refuses the line
  g_autofree gchar* name = g_key_file_get_string(keys, "Desktop Entry", "Name", &error);
  // error is tested first because the name may be null after a failure, and a std::string must not
  // be built from null. Returning here also means error is still null when it is passed on to the
  // next read, as GLib requires.
  if (error || std::string(name) != expectedName) return std::nullopt;
  g_autofree gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", &error);
  if (error) return std::nullopt;
  gint argc = 0;
  g_auto(GStrv) argv = nullptr;
  if (!g_shell_parse_argv(exec, &argc, &argv, nullptr)) return std::nullopt;
  std::vector<std::string> command(argv, argv + argc);
  // Searching again from at + 1 steps over the % that was kept, so each pair loses exactly one:
  // 100%% becomes 100%, and %%%% becomes %%.
  for (std::string& argument : command)
    for (std::size_t at = argument.find("%%"); at != std::string::npos; at = argument.find("%%", at + 1))
      argument.erase(at, 1);
  return command;
}

// Holds characters that mean something to the key-file format, the shell parser or the Exec field
// codes, such as backslash, quotes, $ and %. Each path ends in /grelvane, which lets the home test
// expect one and the same entry name throughout.
const char* const kAwkwardFolders[] = {"/opt/grelvane", "/opt/my programs/grelvane", "/home/a\"b/grelvane",
                                       "/home/$HOME/grelvane", "/home/`id`/grelvane", "/home/back\\slash/grelvane",
                                       "/home/100%/grelvane", "/home/it's/grelvane", "/home/a;b&c|d/grelvane",
                                       "/home/tab\there/grelvane"};

TEST(AutostartEntry, ExecStartsTheProgramWhateverItsFolderHolds) {
  for (const std::string folder : kAwkwardFolders) {
    QTemporaryDir dir;
    const std::string autostart = dir.path().toStdString() + "/autostart";
    ASSERT_TRUE(AutostartEntry(folder, autostart).create()) << folder;
    // The constructor takes the program's folder, and the command must be a single argument even
    // when that folder has spaces.
    EXPECT_EQ(launchedCommand(autostart + "/grelvane.desktop"), std::vector<std::string>{folder + "/grelvane"})
        << folder;
  }
}

TEST(AutostartEntry, AnInstanceOfItsOwnHomeStartsWithThatHome) {
  for (const std::string home : kAwkwardFolders) {
    QTemporaryDir dir;
    const std::string autostart = dir.path().toStdString() + "/autostart";
    const AutostartEntry entry = AutostartEntry::forHome("/usr/bin/grelvane", home, autostart);
    ASSERT_TRUE(entry.create()) << home;
    // The file name for a named home is not assumed: the test takes the only file in the folder,
    // so the count must be checked before front() is used.
    const QStringList written = QDir(QString::fromStdString(autostart)).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1) << home;
    EXPECT_EQ(launchedCommand(autostart + "/" + written.front().toStdString(), "Grelvane (grelvane)"),
              (std::vector<std::string>{"/usr/bin/grelvane", "--home", home}))
        << home;
  }
}

// Each home's switch follows its own entry: neither the usual one nor another home's counts.
TEST(AutostartEntry, EachHomeHasAnEntryOfItsOwn) {
  QTemporaryDir dir;
  const std::string autostart = dir.path().toStdString() + "/autostart";
  const AutostartEntry usual("/opt/grelvane", autostart);
  const AutostartEntry one = AutostartEntry::forHome("/usr/bin/grelvane", "/home/me/one", autostart);
  const AutostartEntry two = AutostartEntry::forHome("/usr/bin/grelvane", "/home/me/two", autostart);
  ASSERT_TRUE(usual.create());
  ASSERT_TRUE(one.create());
  // Two entries are already in the folder here, so exists() must look for its own entry and not
  // for just any.
  EXPECT_FALSE(two.exists());
  ASSERT_TRUE(two.create());
  one.remove();
  EXPECT_FALSE(one.exists());
  EXPECT_TRUE(two.exists());
  EXPECT_TRUE(usual.exists());
}

}  // namespace
}  // namespace grelvane::platform
