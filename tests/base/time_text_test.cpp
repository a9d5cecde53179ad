#include "base/time_text.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <ctime>

namespace grelvane {
namespace {

// Makes the named locale the process's own for the test's lifetime, compiled into a temporary folder so that
// the machine needs only the locale sources, not the compiled locale.
class LocaleInUse {
 public:
  explicit LocaleInUse(const std::string& name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    const QString language = QString::fromStdString(name.substr(0, name.find('.')));
    const QString target = dir_.filePath(QString::fromStdString(name));
    compiled_ = QProcess::execute("localedef", {"-i", language, "-f", "UTF-8", target}) >= 0;
    ::setenv("LOCPATH", dir_.path().toLocal8Bit().constData(), 1);
    inUse_ = compiled_ && std::setlocale(LC_ALL, name.c_str()) != nullptr;
  }
  ~LocaleInUse() {
    std::setlocale(LC_ALL, previous_.c_str());
    ::unsetenv("LOCPATH");
  }
  bool inUse() const { return inUse_; }

 private:
  QTemporaryDir dir_;
  std::string previous_;
  bool compiled_ = false;
  bool inUse_ = false;
};

std::time_t localTime(int hour, int minute) {
  std::tm when{};
  when.tm_year = 104;
  when.tm_mon = 0;
  when.tm_mday = 31;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_isdst = -1;
  return std::mktime(&when);
}

// The designator is the program's own: a locale writes none (de_DE), its own letters (ko_KR) or lower case (en_GB).
TEST(TwelveHourText, WritesAmAndPmWhateverTheLocaleWrites) {
  for (const std::string locale : {"de_DE.UTF-8", "ko_KR.UTF-8", "en_GB.UTF-8"}) {
    LocaleInUse inUse(locale);
    ASSERT_TRUE(inUse.inUse()) << locale << " (localedef and the locale sources of the locales package)";
    EXPECT_EQ(twelveHourText(localTime(21, 5), true, ""), "01-31-2004 09:05PM") << locale;
    EXPECT_EQ(twelveHourText(localTime(0, 5), false, " "), "01-31-04 12:05 AM") << locale;
  }
}

}  // namespace
}  // namespace grelvane
