#include <QTemporaryDir>
#include <fstream>
#include <tuple>

#include "base/event_log.h"
#include "base/settings.h"
#include "fuzz_support.h"

// The settings file as a user may have edited it: whatever was read from it survives a save and a new read, so no
// setting is lost or changed by the program writing the file back.
namespace grelvane {
namespace {

// A program folder of its own, and a config folder of its own for the key that protects the passwords.
const std::string& privateFolder() {
  static QTemporaryDir folder;
  static const std::string path = [] {
    const std::string root = folder.path().toStdString();
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    return root;
  }();
  return path;
}

// The port in use is left out: a later HTTP_PORT_CFG line that is no number keeps the port of an earlier one, and
// only the last text is saved.
auto comparable(const Settings& s) {
  return std::tie(s.EMAIL_ADDRESS, s.SMTP_SERVER, s.SMTP_USER, s.SMTP_PASSWORD, s.POP_SERVER, s.POP_ACCOUNT,
                  s.POP_PASSWORD, s.HTTP_PORT_CFG, s.CHECK_MIN, s.SESSION_MIN, s.MAX_SPAM_SIZE,
                  s.MAX_LINK_SIZE, s.MAX_LINK_SIZE_ON, s.MESSAGES_PER_PAGE, s.NEW_WINDOW, s.ACTIVATE_START,
                  s.START_MINIMIZED, s.TEST_MODE, s.MESSAGE_SERVER);
}

}  // namespace
}  // namespace grelvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace grelvane;
  fuzz::ensureQtApplication();
  const std::string& folder = privateFolder();
  std::ofstream(settingsFilePath(folder), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  EventLog log(folder + "/Grelvane.log");
  const MinuteBounds bounds;

  const Settings read = readSettingsFile(folder, bounds, log, 7000);
  fuzz::require(writeSettingsFile(folder, read, log).inPlace, "the settings file is written");
  const Settings readAgain = readSettingsFile(folder, bounds, log, 7000);
  fuzz::require(comparable(read) == comparable(readAgain), "every setting survives a save and a new read");
  return 0;
}
