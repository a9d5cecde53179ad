/*
 * Runs shippedTemplatesRefresh from a temporary package folder into a temporary program folder,
 * then checks the user's copies, the record in data/shipped.sha256 and the log. The outcome turns
 * on comparing the user's copy with the hash last recorded for that file: a match means the user
 * left it alone and it may be replaced. A refresh changes both copy and record, so each case
 * builds its own pair of folders.
 */
#include "app/shipped_templates.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <fstream>
#include <optional>

#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::TempProgramFolder;

std::string hashOf(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// The package's data folder, beside a program folder of the user.
struct Upgrade {
  QTemporaryDir shipped;
  TempProgramFolder folder{TempProgramFolder::Templates::None};

  void ship(const std::string& name, const std::string& bytes) const {
    std::ofstream(shipped.path().toStdString() + "/" + name, std::ios::binary) << bytes;
  }
  void refresh() { shippedTemplatesRefresh(shipped.path().toStdString(), folder.state().folder, folder.state().log); }
  std::string log() const { return folder.read("Grelvane.log"); }
};

struct RefreshCase {
  const char* what;
  std::optional<std::string> present;       // the user's copy before the upgrade
  // When empty, no record file is written at all.
  std::optional<std::string> offeredBefore; // what the record says was last offered
  std::string expected;                     // the user's copy after it
  bool keptLine;
};

TEST(ShippedTemplates, AnUpgradeReplacesWhatTheUserLeftAndKeepsWhatTheUserChanged) {
  const RefreshCase cases[] = {
      {"missing", std::nullopt, std::nullopt, "new", false},
      {"missing again, the user removed it", std::nullopt, "old", "new", false},
      {"as installed", "old", "old", "new", false},
      {"already the new one", "new", "old", "new", false},
      {"changed by the user", "mine", "old", "mine", true},
      {"changed, and told about this version before", "mine", "new", "mine", false},
      {"from an install that kept no record", "older", std::nullopt, "older", true},
  };
  // With "mine" on disk and "old" on record the hashes differ, so the copy stays and the log says
  // so. With "new" on record the copy stays as well, but silently, as this version was already
  // announced.
  for (const RefreshCase& c : cases) {
    Upgrade upgrade;
    upgrade.ship("inbox.htm", "new");
    if (c.present) upgrade.folder.write("data/inbox.htm", *c.present);
    if (c.offeredBefore)
      upgrade.folder.write("data/shipped.sha256", hashOf(*c.offeredBefore) + "  inbox.htm\n");
    upgrade.refresh();
    EXPECT_EQ(upgrade.folder.read("data/inbox.htm"), c.expected) << c.what;
    // The record moves on to the new hash even when the user's copy is kept; that is what silences
    // the next refresh with the same version.
    EXPECT_EQ(upgrade.folder.read("data/shipped.sha256"), hashOf("new") + "  inbox.htm\n") << c.what;
    EXPECT_EQ(upgrade.log().find("Kept your changed " + upgrade.folder.path("data/inbox.htm") +
                                 "; the installed version is " + upgrade.shipped.path().toStdString() +
                                 "/inbox.htm") != std::string::npos,
              c.keptLine)
        << c.what << "\n" << upgrade.log();
  }
}

TEST(ShippedTemplates, EveryShippedFileIsRecordedAndTheUsersListsAreNotTouched) {
  Upgrade upgrade;
  upgrade.ship("top.inc", "<top>");
  // The length is given because the bytes start with a zero, which would otherwise end the string
  // at once.
  upgrade.ship("grelvane.ico", std::string("\0\0\1\0", 4));
  upgrade.folder.write("data/friendlist.txt", "friend@test\r\n");
  upgrade.refresh();
  EXPECT_EQ(upgrade.folder.read("data/top.inc"), "<top>");
  EXPECT_EQ(upgrade.folder.read("data/grelvane.ico"), std::string("\0\0\1\0", 4));
  // The record lists the files by name, although top.inc was shipped first.
  EXPECT_EQ(upgrade.folder.read("data/shipped.sha256"), hashOf(std::string("\0\0\1\0", 4)) + "  grelvane.ico\n" +
                                                             hashOf("<top>") + "  top.inc\n");
  EXPECT_EQ(upgrade.folder.read("data/friendlist.txt"), "friend@test\r\n");
}

}  // namespace
}  // namespace grelvane
