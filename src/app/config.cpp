/*
 * Moves settings between the file and the running state; loading fills the settings first, because
 * the timers, the switches and the settingsChanged hook all follow from them.
 */
#include "app/config.h"

#include "app/app_state.h"
#include "base/settings.h"

namespace grelvane {

void configLoad(AppState& state) {
  state.settings = readSettingsFile(state.folder.root, state.bounds, state.log, state.settings.listenPort);

  state.armPollTimers();
  state.ckActive.set(state.settings.ACTIVATE_START);
  state.ckStartMinimized.set(state.settings.START_MINIMIZED);
  state.ckTestMode.set(state.settings.TEST_MODE);
  // Read from the entry itself, so the switch's handler finds the two in agreement and neither
  // creates nor removes anything.
  state.ckAutostart.set(state.autostartEntry().exists());
  if (state.settingsChanged) state.settingsChanged();
}

SettingsFileWrite configSave(AppState& state) {
  state.armPollTimers();
  state.filterMinutes = 0;
  state.web.sessionMinutes = 0;

  // The switches' values go into a copy, so state.settings keeps its own start values.
  Settings written = state.settings;
  written.ACTIVATE_START = state.ckActive.isOn();
  written.START_MINIMIZED = state.ckStartMinimized.isOn();
  written.TEST_MODE = state.ckTestMode.isOn();
  if (state.settingsChanged) state.settingsChanged();
  SettingsFileWrite result = writeSettingsFile(state.folder.root, written, state.log);
  if (!result.inPlace)
    state.log.LogWindowAdd("**Cannot write the settings file; the changes stay in effect until Grelvane closes.");
  return result;
}

}  // namespace grelvane
