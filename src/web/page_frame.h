#pragma once

#include <functional>
#include <optional>
#include <string>

namespace grelvane {

class EventLog;

// What the frame reads at the moment a page is built.
struct FrameContext {
  std::string dataDir;  // the templates' folder, no trailing "/"
  std::string sessionId;
  int remainingMinutes = 0;
  bool loginPageBusy = false;
  // The counts the navigation shows beside "SpamBox" and "Inbox"; none where not known.
  std::optional<int> spamboxCount = {}, inboxCount = {};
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

// The navigation's counts: " (42)" in place of <!--SSSPAMBOXCOUNT--> and <!--SSINBOXCOUNT-->, nothing when unknown.
void navigationCountsFill(std::string& page, const FrameContext& context);

// Every <head> (any case) becomes <head> followed by a refresh after `remainingMinutes` minutes.
std::string selfRefreshAdd(std::string page, int remainingMinutes);

// " (<minutes>m)" before every </title> (any case), unless the login page is being built.
std::string pageTitleUpdate(std::string page, const FrameContext& context);

// The banner in which a page answers an action: the text escaped, each line of it a line; empty without text.
std::string bannerMarkup(const std::string& text);

// The page of a path that reaches no route, in the frame's look. It carries no session id: the path is shown with
// the id taken out, and the navigation, whose links would need it, is left out.
std::string notFoundPageBuild(const std::string& dataDir, const std::string& shownPath);

// A small page with the message (inserted as given) and a link back.
std::string errorPageBuild(const std::string& message);

// The error page of a page that could not log onto the mail server ("POP3" or "IMAP"), after the "**" line it
// logs.
std::string mailLogonFailurePage(EventLog& log, const std::string& protocol);

}  // namespace grelvane
