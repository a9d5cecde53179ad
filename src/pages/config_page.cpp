#include "pages/config_page.h"

#include <utility>
#include <vector>

#include "web/markup.h"

namespace grelvane {
namespace {

std::string checked(bool on) { return on ? "CHECKED" : ""; }

std::vector<std::pair<const char*, std::string>> markerValues(const Settings& s, const LiveSwitches& switches) {
  return {
      {"<!--ACTIVE-->", checked(switches.active)},
      {"<!--TEST_MODE-->", checked(switches.testMode)},
      {"<!--NEW_WINDOW-->", checked(s.NEW_WINDOW)},
      {"<!--MAX_LINK_SIZE_ON-->", checked(s.MAX_LINK_SIZE_ON)},
      {"<!--ALLOW_PLAIN_TEXT-->", checked(s.ALLOW_PLAIN_TEXT)},
      {"<!--FRIEND_NEEDS_AUTH-->", checked(s.FRIEND_NEEDS_AUTH)},
      {"<!--HTTP_PORT_CFG-->", markup::attribute(s.HTTP_PORT_CFG)},
      {"<!--CHECK_MIN-->", std::to_string(s.CHECK_MIN)},
      {"<!--SESSION_MIN-->", std::to_string(s.SESSION_MIN)},
      {"<!--EMAIL_ADDRESS-->", markup::attribute(s.EMAIL_ADDRESS)},
      {"<!--POP_SERVER-->", markup::attribute(s.POP_SERVER)},
      {"<!--POP_ACCOUNT-->", markup::attribute(s.POP_ACCOUNT)},
      {"<!--POP_PASSWORD-->", passwordMask(s.POP_PASSWORD)},
      {"<!--SMTP_SERVER-->", markup::attribute(s.SMTP_SERVER)},
      {"<!--SMTP_USER-->", markup::attribute(s.SMTP_USER)},
      {"<!--SMTP_PASSWORD-->", passwordMask(s.SMTP_PASSWORD)},
      {"<!--MAX_SPAM_SIZE-->", std::to_string(s.MAX_SPAM_SIZE)},
      {"<!--MAX_LINK_SIZE-->", std::to_string(s.MAX_LINK_SIZE)},
      {"<!--MESSAGES_PER_PAGE-->", std::to_string(s.MESSAGES_PER_PAGE)},
      {"<!--MESSAGE_SERVER-->", markup::attribute(s.MESSAGE_SERVER)},
  };
}

std::string selected(bool on) { return on ? "SELECTED" : ""; }

// The address comes from the provider: a link only when it is a web address.
std::string deviceAddressMarkup(const std::string& address) {
  const std::string shown = markup::attribute(address);
  if (!address.starts_with("https://") && !address.starts_with("http://")) return shown;
  return "<a href=\"" + shown + "\" target=\"_blank\" rel=\"noopener noreferrer\">" + shown + "</a>";
}

std::string deviceSignInMarkup(const OAuth2PageState& oauth2) {
  if (!oauth2.deviceUserCode.empty())
    return "<p id=\"oauth2-device\">To sign in, open " + deviceAddressMarkup(oauth2.deviceAddress) +
           " on any device and enter the code <b id=\"oauth2-user-code\">" +
           markup::attribute(oauth2.deviceUserCode) + "</b>.</p>";
  if (!oauth2.deviceOutcome.empty())
    return "<p id=\"oauth2-device\">" + markup::attribute(oauth2.deviceOutcome) + "</p>";
  return "";
}

std::vector<std::pair<const char*, std::string>> oauth2MarkerValues(const Settings& s, const OAuth2PageState& oauth2) {
  const std::string provider = oauth2ProviderValue(s.OAUTH2_PROVIDER);
  return {
      {"<!--OAUTH2_NONE-->", selected(provider.empty())},
      {"<!--OAUTH2_MICROSOFT-->", selected(provider == "microsoft")},
      {"<!--OAUTH2_GOOGLE-->", selected(provider == "google")},
      {"<!--OAUTH2_CUSTOM-->", selected(provider == "custom")},
      {"<!--OAUTH2_CLIENT_ID-->", markup::attribute(s.OAUTH2_CLIENT_ID)},
      {"<!--OAUTH2_CLIENT_SECRET-->", passwordMask(s.OAUTH2_CLIENT_SECRET)},
      {"<!--OAUTH2_SCOPE-->", markup::attribute(s.OAUTH2_SCOPE)},
      {"<!--OAUTH2_AUTHORIZE_URL-->", markup::attribute(s.OAUTH2_AUTHORIZE_URL)},
      {"<!--OAUTH2_TOKEN_URL-->", markup::attribute(s.OAUTH2_TOKEN_URL)},
      {"<!--OAUTH2_DEVICE_URL-->", markup::attribute(s.OAUTH2_DEVICE_URL)},
      {"<!--OAUTH2_SIGN_IN_STATE-->", oauth2.signedIn ? "Signed in" : "Not signed in"},
      {"<!--OAUTH2_DEVICE_SIGN_IN-->", deviceSignInMarkup(oauth2)},
  };
}

}  // namespace

std::string configPage(const FrameContext& frame, const Settings& settings, const LiveSwitches& switches,
                       const OAuth2PageState& oauth2) {
  return pageFrameBuild(frame, "config.htm", "Config", [&](std::string& page) {
    for (const auto& [marker, value] : markerValues(settings, switches)) markerReplace(page, marker, value);
    for (const auto& [marker, value] : oauth2MarkerValues(settings, oauth2)) markerReplace(page, marker, value);
  });
}

}  // namespace grelvane
