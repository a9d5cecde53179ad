/*
 * Builds whole HTML pages as one string by putting text in place of comment markers in a template.
 * The order of the steps matters: a replacement scans the page as it stands at that moment, so
 * text put in early can bring markers for later steps, while a marker that arrives after its own
 * step stays unfilled. The not-found page runs much the same steps over a skeleton held in the
 * code, with no session id and no refresh. The small error pages use no template.
 */
#include "web/page_frame.h"

#include "base/event_log.h"
#include "version.h"
#include "web/markup.h"
#include "web/text_helpers.h"

namespace grelvane {

void markerReplace(std::string& page, const std::string& marker, const std::string& text) {
  page = replaceAllIgnoringCase(std::move(page), marker, text);
}

std::string pageFrameBuild(const FrameContext& context, const std::string& templateName,
                           const std::string& pageDescription, const MarkerFill& firstGroup,
                           const MarkerFill& secondGroup) {
  std::string page = fileReadAll(context.dataDir + "/" + templateName);
  // top.inc first, so that the markers inside it are filled by the steps below.
  markerReplace(page, "<!--SSTOP-->", fileReadAll(context.dataDir + "/top.inc"));
  navigationCountsFill(page, context);
  markerReplace(page, "<!--SSPAGEDESC-->", pageDescription);
  // A group left at its default is an empty std::function, and calling that would throw, hence the
  // test. Text this group inserts may itself hold the version and session markers, since those are
  // filled next; text from the second group comes too late for them.
  if (firstGroup) firstGroup(page);
  markerReplace(page, "<!--SSVERSION-->", kVersionText);
  markerReplace(page, "<!--SSSESSION-->", context.sessionId);
  if (secondGroup) secondGroup(page);
  page = selfRefreshAdd(std::move(page), context.remainingMinutes);
  return pageTitleUpdate(std::move(page), context);
}

void navigationCountsFill(std::string& page, const FrameContext& context) {
  // A known count of zero gives " (0)" while an unknown one gives nothing, so an empty box and a
  // missing count look different.
  const auto countText = [](const std::optional<int>& count) {
    return count ? " (" + std::to_string(*count) + ")" : std::string();
  };
  markerReplace(page, "<!--SSSPAMBOXCOUNT-->", countText(context.spamboxCount));
  markerReplace(page, "<!--SSINBOXCOUNT-->", countText(context.inboxCount));
}

std::string selfRefreshAdd(std::string page, int remainingMinutes) {
  // The refresh header counts in seconds: 20 minutes left gives content='1200'. The replacement
  // begins with "<head>" again because the tag it stands for is consumed.
  const std::string refresh =
      "<head>\r\n<meta http-equiv='refresh' content='" + std::to_string(remainingMinutes * 60) + "'>\r\n";
  return replaceAllIgnoringCase(std::move(page), "<head>", refresh);
}

std::string pageTitleUpdate(std::string page, const FrameContext& context) {
  if (context.loginPageBusy) return page;
  return replaceAllIgnoringCase(std::move(page), "</title>",
                                " (" + std::to_string(context.remainingMinutes) + "m)</title>");
}

std::string bannerMarkup(const std::string& text) {
  if (text.empty()) return "";
  return "<p class=\"banner\" role=\"status\">" + markup::text(text) + "</p>";
}

std::string notFoundPageBuild(const std::string& dataDir, const std::string& shownPath) {
  std::string page =
      "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
      "<title>Grelvane: page not found</title>\r\n"
      "<style>body header.top nav { display: none; } body header.top a.brand { pointer-events: none; }</style>\r\n"
      "<!--SSTOP-->\r\n<main>\r\n<section class=\"panel\">\r\n<h2>Unrecognized page: " +
      markup::text(shownPath) +
      "</h2>\r\n<p>If problem persists, contact developer.</p>\r\n"
      "<p><a href=\"javascript:history.back()\">Go back</a></p>\r\n</section>\r\n</main>\r\n</body>\r\n</html>";
  markerReplace(page, "<!--SSTOP-->", fileReadAll(dataDir + "/top.inc"));
  // A default context has no counts, so both count markers vanish instead of showing up in the
  // page source.
  navigationCountsFill(page, FrameContext{});
  markerReplace(page, "<!--SSPAGEDESC-->", "Page not found");
  markerReplace(page, "<!--SSVERSION-->", kVersionText);
  markerReplace(page, "<!--SSSESSION-->", "");
  // The gate sends this page without a banner wrapper, so the marker from top.inc has to be
  // emptied here.
  markerReplace(page, "<!--SSBANNER-->", "");
  return page;
}

std::string errorPageBuild(const std::string& message) {
  return "<html><body><h2>" + message + "</h2>\r\n<a href='Javascript:history.back();'>Go Back</a>\r\n</body></html>";
}

std::string mailLogonFailurePage(EventLog& log, const std::string& protocol) {
  log.LogWindowAdd("**Cannot log onto " + protocol + " server.");
  return errorPageBuild("Cannot log onto " + protocol + " server. Try again later.");
}

}  // namespace grelvane
