/*
 * Checks the desktop entry that starts the program at log-in: that it is found and removed in any
 * spelling, and that its Exec line leads back to the program. The second check does not compare
 * the text of the entry. It reads the file with GLib, as a desktop may, and expects the original
 * path to come out.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <glib.h>
#include <optional>

#include "platform/autostart_entry.h"

namespace grelvane::platform {
namespace {

TEST(AutostartEntry, IsFoundInAnyLetterCaseAndRemovedWhole) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/autostart";
  AutostartEntry entry("/opt/my programs/grelvane", folder);
  // The autostart folder does not exist yet, which must count as no entry.
  EXPECT_FALSE(entry.exists());
  QDir().mkpath(QString::fromStdString(folder));
  QFile handMade(QString::fromStdString(folder + "/GrelVane.Desktop"));
  ASSERT_TRUE(handMade.open(QIODevice::WriteOnly));
  handMade.close();
  EXPECT_TRUE(entry.exists());
  entry.remove();
  EXPECT_FALSE(entry.exists());
}

// What a desktop reads back: GLib's key-file reader gives the Exec string, its shell parser the one argument,
// and launching turns a doubled % back into one.
std::optional<std::string> launchedPath(const std::string& entryFile) {
  g_autoptr(GKeyFile) keys = g_key_file_new();
  if (!g_key_file_load_from_file(keys, entryFile.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
  g_autoptr(GError) error = nullptr;  // the reader gives a value even when it refuses the line
  g_autofree gchar* name = g_key_file_get_string(keys, "Desktop Entry", "Name", &error);
  if (error || std::string(name) != "Grelvane") return std::nullopt;
  g_autofree gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", &error);
  if (error) return std::nullopt;
  gint argc = 0;
  g_auto(GStrv) argv = nullptr;
  // A space that is not quoted would split the path, so more than one argument means that the
  // desktop would start something else.
  if (!g_shell_parse_argv(exec, &argc, &argv, nullptr) || argc != 1) return std::nullopt;
  std::string path = argv[0];
  // After one % is erased its partner stands at the same position, so the search goes on one
  // further and the pair is not reduced twice. For example, 100%% becomes 100%.
  for (std::size_t at = path.find("%%"); at != std::string::npos; at = path.find("%%", at + 1)) path.erase(at, 1);
  return path;
}

TEST(AutostartEntry, ExecStartsTheProgramWhateverItsFolderHolds) {
  // Each path holds something that one of the layers treats specially: spaces, quotes, $,
  // backticks and ; for the shell parser, the backslash and the tab for the key file too, and %
  // for the launch.
  for (const std::string folder : {"/opt/grelvane", "/opt/my programs/grelvane", "/home/a\"b/grelvane",
                                   "/home/$HOME/grelvane", "/home/`id`/grelvane", "/home/back\\slash/grelvane",
                                   "/home/100%/grelvane", "/home/it's/grelvane", "/home/a;b&c|d/grelvane",
                                   "/home/tab\there/grelvane"}) {
    QTemporaryDir dir;
    const std::string autostart = dir.path().toStdString() + "/autostart";
    // Nothing has made the autostart folder at this point, so create() has to do that as well.
    ASSERT_TRUE(AutostartEntry(folder, autostart).create()) << folder;
    EXPECT_EQ(launchedPath(autostart + "/grelvane.desktop"), folder + "/grelvane") << folder;
  }
}

}  // namespace
}  // namespace grelvane::platform
