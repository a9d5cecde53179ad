/*
 * Turns the outcome of a web action into plain sentences: messageNamed and logonFailure word
 * single pieces, and ActionReport::text joins the collected sentences into the banner.
 */
#include "filter/action_report.h"

#include <algorithm>

#include "filter/verdict.h"

namespace grelvane {

std::string ActionReport::text() const {
  std::string text;
  auto line = [&text](const std::string& sentence) { text += (text.empty() ? "" : "\r\n") + sentence; };
  for (const auto* sentences : {&done, &skipped, &failed}) {
    std::for_each_n(sentences->begin(), std::min(sentences->size(), kMostLinesEach), line);
    // The cut is made per kind, not over the whole text: of 10 failed sentences the first 8
    // appear, then "... and 2 more; the log lists them all."
    if (sentences->size() > kMostLinesEach)
      line("... and " + std::to_string(sentences->size() - kMostLinesEach) + " more; the log lists them all.");
  }
  return text;
}

std::string messageNamed(const std::string& subject, const std::string& from) {
  return "'" + subject + "' from " + senderShown(from);
}

std::string logonFailure(const std::string& protocol, const std::string& failed, const LogonFault& fault) {
  if (!fault.refusal.empty()) return failed + " (" + fault.refusal + ").";
  if (!fault.problem.empty()) return "the log-on to the " + protocol + " server failed: " + fault.problem + ".";
  return failed + ".";
}

}  // namespace grelvane
