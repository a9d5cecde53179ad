/*
 * Builds the Qt application on the first call only.
 */
#include "fuzz_support.h"

#include <QCoreApplication>

namespace grelvane::fuzz {

void ensureQtApplication() {
  // Static because QCoreApplication keeps referring to argc and argv.
  static int argc = 1;
  static char name[] = "grelvane-fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

}  // namespace grelvane::fuzz
