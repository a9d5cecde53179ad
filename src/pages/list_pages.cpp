/*
 * Builds two pages about the three filter lists by filling markers in page templates. listPage
 * turns a name into a list, makes sure that its file exists and offers the entries as options.
 * findPage reads the files as they are and reports, list by list, which entries occur in the text
 * searched for. Entries and search text are escaped before they enter the page.
 */
#include "pages/list_pages.h"

#include <optional>
#include <vector>

#include "base/ascii_text.h"
#include "filter/entry_match.h"
#include "filter/filter_lists.h"
#include "web/markup.h"
#include "web/text_helpers.h"

namespace grelvane {
namespace {

std::string helpText(std::optional<FilterList> list) {
  if (!list) return "";
  switch (*list) {
    case FilterList::Friend:
      return "This is a list of emails (e.g., user@example.com) that you wish to NOT be treated as spam. You may "
             "also use a portion of an email (e.g., @domain.com or domain.com). Note that a EnemyListed email will "
             "be treated as spam even if it matches something in the FriendList. Generally, it is best NOT to add "
             "your own email address as many spammers try to trick filters by using it as the sender's address.";
    case FilterList::Subject:
      return "This is a list of subject line text that you wish to NOT be treated as spam. Use this for when you "
             "send e-mail to yourself and don't want it caught by the filter or when you get automated emails that "
             "always use the same subject line. Note that other text can appear along with what you list here.";
    case FilterList::Enemy:
      return "This is a list of emails (e.g., user@example.com) that you wish to ALWAYS be treated as spam. You "
             "may also use a portion of an email (e.g., @domain.com or domain.com). Note that a these will override "
             "matches in your FriendList.";
  }
  return "";
}

// The list's lines; a missing file is created first (through changeListFile, like every list change).
std::vector<std::string> listLinesCreatingFile(EventLog& log, const std::string& path) {
  if (auto lines = readListFile(path)) return *lines;
  changeListFile(log, path, [path] {
    // Looks again inside the change, since the file may have been made after the first read;
    // without this an existing list would be overwritten with one empty line.
    if (!readListFile(path)) writeListFile(path, {""});
  });
  // The new file holds a single blank line, which optionsText would leave out, so an empty result
  // gives the same page.
  return {};
}

// Blank lines take no number, so the values run on without gaps: the lines "a", "" and "b" give
// the options 0 and 1.
std::string optionsText(const std::vector<std::string>& lines) {
  std::string options;
  long number = 0;
  for (const std::string& line : lines) {
    if (isBlankEntry(line)) continue;
    // Ends the list after kListChangeCapacity options: with a capacity of 3, the numbers 0, 1 and
    // 2 pass and 3 stops the loop.
    if (number > static_cast<long>(kListChangeCapacity) - 1) break;
    options += "<option value='" + std::to_string(number++) + "'>" + markup::text(ascii::trimBlanks(line)) +
               "</option>\r\n";
  }
  return options;
}

std::string matchesText(FilterList list, const std::string& path, const std::string& searchText) {
  std::string text = "<p><b>" + listName(list) + " Matches:</b><br>\r\n";
  const std::string foldedSearch = caseFold(searchText);
  bool matched = false;
  const bool searching = !isBlankEntry(searchText);
  for (std::string line : readListFile(path).value_or(std::vector<std::string>{})) {
    // Blank entries are passed over because an empty string is found in every text. A blank search
    // matches nothing.
    if (!searching || isBlankEntry(line) || foldedSearch.find(caseFold(line)) == std::string::npos) continue;
    text += "- " + markup::text(line) + "<br>\r\n";
    matched = true;
  }
  return text + (matched ? "</p>\r\n" : "<i>No matches</i></p>\r\n");
}

}  // namespace

std::string listPage(const FrameContext& frame, const ProgramFolder& folder, EventLog& log, const std::string& name) {
  const std::optional<FilterList> list = listFromName(name);
  // An unknown name neither reads nor creates a file; the page then has no options and no help
  // text.
  const std::string options = list ? optionsText(listLinesCreatingFile(log, listFilePath(folder, *list))) : "";
  return pageFrameBuild(
      frame, "list.htm", name,
      [&](std::string& page) {
        markerReplace(page, "<!--SSTYPE-->", name);
        markerReplace(page, "<!--SSLIST-->", options);
      },
      [&](std::string& page) { markerReplace(page, "<!--SSDESC-->", helpText(list)); });
}

std::string findPage(const FrameContext& frame, const ProgramFolder& folder, const std::string& searchText) {
  std::string results = "<p><b>Last search: </b>" + markup::text(searchText) + "</p>\r\n";
  for (FilterList list : {FilterList::Friend, FilterList::Subject, FilterList::Enemy})
    results += matchesText(list, listFilePath(folder, list), searchText);
  return pageFrameBuild(
      frame, "find.htm", "Find in Lists",
      [](std::string& page) { markerReplace(page, "<!--SSTYPE-->", "Find in Lists"); },
      [&](std::string& page) { markerReplace(page, "<!--ssFINDINLISTS-->", results); });
}

}  // namespace grelvane
