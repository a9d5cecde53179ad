/*
 * Checks where the program keeps its state and where its shipped templates come from.
 * programHomeFor decides from the executable's folder, the folders around it, the environment and,
 * if given, a named home. The tests build small trees under a temporary folder and compare both
 * paths it returns; an empty shippedData means there is no separate template folder to use.
 */
#include "platform/program_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>

namespace grelvane::platform {
namespace {

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied before the variable is changed, because setenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  // A variable that was not set before is unset again, not left behind as an empty one.
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ProgramHome, OnlyAnInstalledExecutableKeepsItsStateInTheUsersDataFolder) {
  QTemporaryDir prefix;
  const std::string top = prefix.path().toStdString();
  // Only usr has both a bin folder and share/grelvane/data beside it. opt lacks the templates, and
  // program has them beside it but is not named bin, so each misses one of the two conditions.
  QDir().mkpath(QString::fromStdString(top + "/usr/bin"));
  QDir().mkpath(QString::fromStdString(top + "/usr/share/grelvane/data"));
  QDir().mkpath(QString::fromStdString(top + "/opt/bin"));
  QDir().mkpath(QString::fromStdString(top + "/program"));
  QDir().mkpath(QString::fromStdString(top + "/share/grelvane/data"));  // beside a folder that is no bin
  struct Case {
    const char* what;
    std::string executableFolder;
    // nullopt runs the case with XDG_DATA_HOME unset, whatever the environment of the test run
    // holds.
    std::optional<std::string> dataHome;
    std::string folder;
    std::string shippedData;
  };
  const Case cases[] = {
      {"installed", top + "/usr/bin", std::nullopt, "/home/me/.local/share/grelvane",
       top + "/usr/share/grelvane/data"},
      {"installed, with a data folder named", top + "/usr/bin", "/data/me", "/data/me/grelvane",
       top + "/usr/share/grelvane/data"},
      {"installed, a relative data folder is ignored", top + "/usr/bin", "data", "/home/me/.local/share/grelvane",
       top + "/usr/share/grelvane/data"},
      {"a bin folder without shipped templates", top + "/opt/bin", std::nullopt, top + "/opt/bin", ""},
      {"a program folder with shipped templates beside it", top + "/program", std::nullopt, top + "/program", ""},
  };
  // Fixes the home folder, so the expected /home/me/.local/share/grelvane does not depend on who
  // runs the tests.
  const ScopedVariable home("HOME", "/home/me");
  for (const Case& c : cases) {
    const ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
    const ProgramHome found = programHomeFor(c.executableFolder);
    EXPECT_EQ(found.folder, c.folder) << c.what;
    EXPECT_EQ(found.shippedData, c.shippedData) << c.what;
  }
}

// A named home holds the state; the templates still come from where the executable's come from.
TEST(ProgramHome, ANamedHomeTakesTheTemplatesTheExecutableShips) {
  QTemporaryDir prefix;
  const std::string top = prefix.path().toStdString();
  QDir().mkpath(QString::fromStdString(top + "/usr/bin"));
  QDir().mkpath(QString::fromStdString(top + "/usr/share/grelvane/data"));
  // Here the templates lie inside the program folder, where a named home elsewhere has to find
  // them.
  QDir().mkpath(QString::fromStdString(top + "/program/data"));
  struct Case {
    const char* what;
    std::string executableFolder;
    std::string namedHome;
    std::string shippedData;
  };
  // In the last row the home is the program folder, so its data folder is already the home's own
  // and shippedData stays empty.
  const Case cases[] = {
      {"installed", top + "/usr/bin", "/home/me/box", top + "/usr/share/grelvane/data"},
      {"a program folder", top + "/program", "/home/me/box", top + "/program/data"},
      {"the program folder itself", top + "/program", top + "/program", ""},
  };
  for (const Case& c : cases) {
    const ProgramHome found = programHomeFor(c.executableFolder, c.namedHome);
    EXPECT_EQ(found.folder, c.namedHome) << c.what;
    EXPECT_EQ(found.shippedData, c.shippedData) << c.what;
  }
}

}  // namespace
}  // namespace grelvane::platform
