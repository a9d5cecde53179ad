#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/autostart_entry.h"
#include "web/text_helpers.h"

namespace grelvane::platform {
namespace {

TEST(AutostartEntry, IsFoundInAnyLetterCaseAndRemovedWhole) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/autostart";
  AutostartEntry entry("/opt/my programs/grelvane", folder);
  EXPECT_FALSE(entry.exists());
  QDir().mkpath(QString::fromStdString(folder));
  QFile handMade(QString::fromStdString(folder + "/GrelVane.Desktop"));
  ASSERT_TRUE(handMade.open(QIODevice::WriteOnly));
  handMade.close();
  EXPECT_TRUE(entry.exists());
  entry.remove();
  EXPECT_FALSE(entry.exists());
}

TEST(AutostartEntry, PointsToTheProgramInItsFolder) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString() + "/autostart";
  AutostartEntry entry("/opt/my \"programs\"/grelvane", folder);
  ASSERT_TRUE(entry.create());
  const std::string text = fileReadAll(folder + "/grelvane.desktop");
  EXPECT_NE(text.find("\nName=Grelvane\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/my \\\"programs\\\"/grelvane/grelvane\"\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application"), std::string::npos);
}

}  // namespace
}  // namespace grelvane::platform
