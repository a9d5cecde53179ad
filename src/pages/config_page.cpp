#include "pages/config_page.h"

#include <utility>
#include <vector>

#include "pages/markup.h"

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

}  // namespace

std::string configPage(const FrameContext& frame, const Settings& settings, const LiveSwitches& switches) {
  return pageFrameBuild(frame, "config.htm", "Config", [&](std::string& page) {
    for (const auto& [marker, value] : markerValues(settings, switches)) markerReplace(page, marker, value);
  });
}

}  // namespace grelvane
