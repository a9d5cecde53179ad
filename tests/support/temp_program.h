#pragma once

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/app_state.h"

namespace grelvane::testing {

// A fresh program folder for one test: data/ holds the list files (and, on request, the installed templates),
// and the user's config folder (protection key, autostart entries) points into the same temporary tree, so a
// test never touches the real user's files.
class TempProgramFolder {
 public:
  enum class Templates { Installed, None };
  explicit TempProgramFolder(Templates templates = Templates::Installed);
  ~TempProgramFolder();

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string configHome() const { return configHome_; }
  // XDG_RUNTIME_DIR of the programs a test starts: the control sockets live there.
  std::string runtimeHome() const { return runtimeHome_; }

  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;

  // An AppState on this folder (created on first use).
  AppState& state();

 private:
  QTemporaryDir dir_;
  std::string root_;
  std::string configHome_;
  std::string runtimeHome_;
  std::string previousConfigHome_;
  bool hadConfigHome_ = false;
  std::unique_ptr<AppState> state_;
};

// Copies every file of the source tree's data/ folder into `dataFolder`.
void installTemplates(const std::string& dataFolder);

}  // namespace grelvane::testing
