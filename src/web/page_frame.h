#pragma once

#include <functional>
#include <string>

namespace grelvane {

class EventLog;

// What the frame reads at the moment a page is built.
struct FrameContext {
  std::string dataDir;  // the templates' folder, no trailing "/"
  std::string sessionId;
  int remainingMinutes = 0;
  bool loginPageBusy = false;
};

// Fills a page's own markers; called by the frame at its place in the frame's order.
using MarkerFill = std::function<void(std::string& page)>;

// Every occurrence of the marker, letter case ignored, becomes the text.
void markerReplace(std::string& page, const std::string& marker, const std::string& text);

// A session page: the template with top.inc, page description, first group, version, session id, second group,
// the self-refresh for when the session runs out, and the minutes in the title. A missing template or top.inc
// gives empty text in its place.
std::string pageFrameBuild(const FrameContext& context, const std::string& templateName,
                           const std::string& pageDescription, const MarkerFill& firstGroup = {},
                           const MarkerFill& secondGroup = {});

// Every <head> (any case) becomes <head> followed by a refresh after `remainingMinutes` minutes.
std::string selfRefreshAdd(std::string page, int remainingMinutes);

// " (<minutes>m)" before every </title> (any case), unless the login page is being built.
std::string pageTitleUpdate(std::string page, const FrameContext& context);

// The banner in which a page answers an action: the text escaped, each line of it a line; empty without text.
std::string bannerMarkup(const std::string& text);

// A small page with the message (inserted as given) and a link back.
std::string errorPageBuild(const std::string& message);

// The error page of a page that could not log onto the mail server ("POP3" or "IMAP"), after the "**" line it
// logs.
std::string mailLogonFailurePage(EventLog& log, const std::string& protocol);

}  // namespace grelvane
