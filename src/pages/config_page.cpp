/*
 * Fills the settings page's template with the stored settings, the live switches and the state of
 * the OAuth2 sign-in. The helpers first collect pairs of a marker and its finished markup, and
 * configPage then replaces the markers inside the frame's callback. The markers of the settings
 * come from the table of setting rows: the key or the choices name them, and the kind picks how
 * the value is shown, so the template and that table must agree on the names.
 */
#include "pages/config_page.h"

#include <utility>
#include <vector>

#include "web/markup.h"

namespace grelvane {
namespace {

std::string checked(bool on) { return on ? "CHECKED" : ""; }
std::string selected(bool on) { return on ? "SELECTED" : ""; }

using MarkerValues = std::vector<std::pair<std::string, std::string>>;

std::string markerOf(const std::string& name) { return "<!--" + name + "-->"; }

// A choice is shown by the option that it selects.
void addChoiceMarkers(SettingKind kind, const std::string& stored, MarkerValues& values) {
  // Each option of the choice gets its marker filled, with SELECTED where its value equals the
  // stored one and with nothing otherwise, so that the options not chosen leave no marker behind
  // in the page.
  const std::string value = choiceValue(kind, stored);
  for (const SettingChoice& choice : settingChoices(kind))
    values.emplace_back(markerOf(choice.marker), selected(value == choice.value));
}

std::string shownValue(const SettingRow& row, const Settings& s) {
  // The kind decides which member pointer of the row is read, so a row's kind must match the
  // pointer it sets. A port is held as text and leaves through the escaped return below, although
  // hasRange counts it among the number fields.
  switch (row.kind) {
    case SettingKind::secret: return passwordMask(s.*row.value.text);
    case SettingKind::clamped:
    case SettingKind::count: return std::to_string(s.*row.value.number);
    case SettingKind::flag: return checked(s.*row.value.flag);
    case SettingKind::text:
    case SettingKind::port:
    case SettingKind::provider:
    case SettingKind::protocol: break;
  }
  return markup::attribute(s.*row.value.text);
}

bool hasRange(const SettingRow& row) {
  return row.kind == SettingKind::clamped || row.kind == SettingKind::count || row.kind == SettingKind::port;
}

// <!--KEY_RANGE--> inside a number field's tag: its min and max.
void addRangeMarker(const SettingRow& row, const MinuteBounds& bounds, MarkerValues& values) {
  const Range range = settingRange(row, bounds);
  values.emplace_back(markerOf(std::string(row.key) + "_RANGE"),
                      "min=\"" + std::to_string(range.lower) + "\" max=\"" + std::to_string(range.upper) + "\"");
}

// Nothing at all while no watch is up, so the label reads as before.
std::string watchStatusMarkup(const std::string& status) {
  if (status.empty()) return "";
  return "<span class=\"hint\" id=\"watch-status\">" + markup::attribute(status) + "</span>";
}

MarkerValues markerValues(const Settings& s, const LiveSwitches& switches, const MinuteBounds& bounds) {
  MarkerValues values = {{"<!--ACTIVE-->", checked(switches.active)},
                         {"<!--TEST_MODE-->", checked(switches.testMode)},
                         {"<!--WATCH_STATUS-->", watchStatusMarkup(switches.watchStatus)}};
  for (const SettingRow& row : settingRows()) {
    // A setting that only the file can change gets no marker filled, not even a range.
    if (row.edit == SettingEdit::fileOnly) continue;
    if (isChoice(row.kind))
      addChoiceMarkers(row.kind, s.*row.value.text, values);
    else
      values.emplace_back(markerOf(row.key), shownValue(row, s));
    if (hasRange(row)) addRangeMarker(row, bounds, values);
  }
  return values;
}

// The address comes from the provider: a link only when it is a web address.
std::string deviceAddressMarkup(const std::string& address) {
  const std::string shown = markup::attribute(address);
  // The scheme is tested on the raw address and in lower case only; another scheme, such as
  // javascript:, is shown as text that cannot be clicked.
  if (!address.starts_with("https://") && !address.starts_with("http://")) return shown;
  return "<a href=\"" + shown + "\" target=\"_blank\" rel=\"noopener noreferrer\">" + shown + "</a>";
}

std::string deviceSignInMarkup(const OAuth2PageState& oauth2) {
  // A waiting code wins over an earlier outcome, and at most one paragraph is returned, so the id
  // oauth2-device is not used twice.
  if (!oauth2.deviceUserCode.empty())
    return "<p id=\"oauth2-device\">To sign in, open " + deviceAddressMarkup(oauth2.deviceAddress) +
           " on any device and enter the code <b id=\"oauth2-user-code\">" +
           markup::attribute(oauth2.deviceUserCode) + "</b>.</p>";
  if (!oauth2.deviceOutcome.empty())
    return "<p id=\"oauth2-device\">" + markup::attribute(oauth2.deviceOutcome) + "</p>";
  return "";
}

MarkerValues signInMarkerValues(const OAuth2PageState& oauth2) {
  return {
      {"<!--OAUTH2_SIGN_IN_STATE-->", oauth2.signedIn ? "Signed in" : "Not signed in"},
      {"<!--OAUTH2_DEVICE_SIGN_IN-->", deviceSignInMarkup(oauth2)},
      {"<!--OAUTH2_REDIRECT_URI-->", markup::attribute(oauth2.redirectAddress)},
  };
}

}  // namespace

std::string configPage(const FrameContext& frame, const Settings& settings, const LiveSwitches& switches,
                       const OAuth2PageState& oauth2, const MinuteBounds& bounds) {
  return pageFrameBuild(frame, "config.htm", "Config", [&](std::string& page) {
    for (const auto& [marker, value] : markerValues(settings, switches, bounds)) markerReplace(page, marker, value);
    for (const auto& [marker, value] : signInMarkerValues(oauth2)) markerReplace(page, marker, value);
  });
}

}  // namespace grelvane
