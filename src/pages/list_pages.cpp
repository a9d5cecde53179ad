/*
 * Builds the pages that show and search the filter lists kept in files. listPage reads one list,
 * trims and numbers its entries, and writes them twice: all of them as numbered options, and those
 * that hold the filter as rows with a delete button each. It can also show a panel that asks again
 * before an entry is added. findPage goes the other way and shows which entries of the three lists
 * occur in a given text. Comparisons fold letter case on both sides, and the one change made to a
 * list here is creating its missing file.
 */
#include "pages/list_pages.h"

#include <algorithm>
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
  // The change function looks again before it writes, so that a file made between the first read
  // and this call is not replaced by an empty one. The page that caused the creation shows no
  // entries.
  changeListFile(log, path, [path] {
    if (!readListFile(path)) writeListFile(path, {""});
  });
  return {};
}

// The entries a list page shows: trimmed, in file order, numbered as the deletion numbers them, at most as many
// as the deletion holds.
std::vector<std::string> shownEntries(const std::vector<std::string>& lines) {
  std::vector<std::string> entries;
  for (const std::string& line : lines) {
    // Blank lines are skipped before numbering, so the lines "a", "" and "b" become entries 0 and
    // 1. The deletion must count the same way: a different skip or order here would make an
    // option's number point at another entry.
    if (isBlankEntry(line)) continue;
    if (entries.size() >= kListChangeCapacity) break;
    entries.emplace_back(ascii::trimBlanks(line));
  }
  return entries;
}

std::string optionsText(const std::vector<std::string>& entries) {
  std::string options;
  for (std::size_t number = 0; number < entries.size(); ++number)
    options += "<option value='" + std::to_string(number) + "'>" + markup::text(entries[number]) + "</option>\r\n";
  return options;
}

bool holds(const std::string& entry, const std::string& foldedFilter) {
  // foldedFilter must be folded already. An empty one is found in each entry, which is how a page
  // without a filter shows the whole list.
  return caseFold(entry).find(foldedFilter) != std::string::npos;
}

// One row: the entry, in full in its tooltip, and a button that deletes it by its text.
std::string entryRow(const std::string& entry, const std::string& listName) {
  // The button posts the entry's text, not its number, so a list changed since the page was built
  // cannot shift the deletion to a neighbour. The session marker stays unfilled in the form, so
  // the frame has to replace it after the rows have been put in.
  const std::string value = markup::attribute(entry);
  return "<tr><td class=\"entry\" title=\"" + value + "\">" + markup::text(entry) +
         "</td><td class=\"act\"><form method=\"post\" action=\"deletefromlist.cgi?s=<!--SSSESSION-->\">"
         "<input type=\"hidden\" name=\"type\" value=\"" + listName + "\">"
         "<input type=\"hidden\" name=\"entry\" value=\"" + value + "\">"
         "<input type=\"hidden\" name=\"END\" value=\"1\">"
         "<button type=\"submit\" class=\"danger\" aria-label=\"Delete " + value + "\">Delete</button>"
         "</form></td></tr>\r\n";
}

std::string entryRows(const std::vector<std::string>& entries, const std::string& listName,
                      const std::string& filter) {
  const std::string folded = caseFold(ascii::trimBlanks(filter));
  std::string rows;
  for (const std::string& entry : entries)
    if (holds(entry, folded)) rows += entryRow(entry, listName);
  // No rows can mean an empty list or a filter without a hit. Without a filter each entry would
  // have matched, so the list itself is empty; otherwise the filter is quoted as typed, not
  // folded.
  if (!rows.empty()) return rows;
  const std::string empty = folded.empty() ? "The " + listName + " is empty."
                                           : "No entry holds '" + markup::text(filter) + "'.";
  return "<tr class=\"empty\"><td colspan=\"2\">" + empty + "</td></tr>\r\n";
}

std::string entriesCounted(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::string countText(const std::vector<std::string>& entries, const std::string& filter) {
  // The filter is trimmed, folded and matched as in entryRows, so the number equals the rows
  // shown; with 2 hits among 12 the text begins "2 of 12 entries hold".
  const std::string folded = caseFold(ascii::trimBlanks(filter));
  if (folded.empty()) return entriesCounted(entries.size());
  const auto shown = static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [&folded](const std::string& e) { return holds(e, folded); }));
  return std::to_string(shown) + " of " + entriesCounted(entries.size()) + " hold '" + markup::text(filter) + "'";
}

std::string confirmationPanel(const AddConfirmation& asked, const std::string& listName) {
  const std::string shown = markup::text(asked.entry);
  const std::string field = listName == "SubjectList" ? "subject" : "sender";
  // The form sends the same entry and list again with confirm set to 1. Cancel leads back to the
  // list's page, whose address is made from listName, so the name must be spelled as in that
  // address.
  return "<section class=\"panel confirm\" aria-labelledby=\"confirm-title\">"
         "<h2 id=\"confirm-title\">Add '" + shown + "' to the " + listName + "?</h2>"
         "<p id=\"confirm-reach\">It would let through " + std::to_string(asked.reach.letThrough) + " of the " +
         std::to_string(asked.reach.spamCount) + " messages in the SpamBox: every message whose " + field +
         " holds '" + shown + "'.</p><p class=\"hint\">Asked because " + markup::text(asked.reason) + ".</p>"
         "<form method=\"post\" action=\"addtolist.cgi?s=<!--SSSESSION-->\" class=\"actions\">"
         "<input type=\"hidden\" name=\"addtolist\" value=\"" + markup::attribute(asked.entry) + "\">"
         "<input type=\"hidden\" name=\"type\" value=\"" + listName + "\">"
         "<input type=\"hidden\" name=\"confirm\" value=\"1\">"
         "<input type=\"hidden\" name=\"END\" value=\"1\">"
         "<button type=\"submit\" class=\"danger\">Add it anyway</button> "
         "<a class=\"button\" href=\"display" + listName + ".htm?s=<!--SSSESSION-->\">Cancel</a></form></section>";
}

std::string matchesText(FilterList list, const std::string& path, const std::string& searchText) {
  std::string text = "<p><b>" + listName(list) + " Matches:</b><br>\r\n";
  const std::string foldedSearch = caseFold(searchText);
  bool matched = false;
  const bool searching = !isBlankEntry(searchText);
  for (std::string line : readListFile(path).value_or(std::vector<std::string>{})) {
    if (!searching || isBlankEntry(line) || foldedSearch.find(caseFold(line)) == std::string::npos) continue;
    text += "- " + markup::text(line) + "<br>\r\n";
    matched = true;
  }
  return text + (matched ? "</p>\r\n" : "<i>No matches</i></p>\r\n");
}

}  // namespace

std::string listPage(const FrameContext& frame, const ProgramFolder& folder, EventLog& log, const std::string& name,
                     const ListPageView& view) {
  const std::optional<FilterList> list = listFromName(name);
  // An unknown name has no list: no file is read or created, and the page comes out with no
  // entries and no help text.
  const std::vector<std::string> entries =
      list ? shownEntries(listLinesCreatingFile(log, listFilePath(folder, *list))) : std::vector<std::string>{};
  return pageFrameBuild(
      frame, "list.htm", name,
      [&](std::string& page) {
        markerReplace(page, "<!--SSTYPE-->", name);
        markerReplace(page, "<!--SSLIST-->", optionsText(entries));
        markerReplace(page, "<!--SSENTRIES-->", entryRows(entries, name, view.filter));
        markerReplace(page, "<!--SSCOUNT-->", countText(entries, view.filter));
        markerReplace(page, "<!--SSFILTER-->", markup::attribute(view.filter));
        markerReplace(page, "<!--SSCONFIRM-->", view.confirmation ? confirmationPanel(*view.confirmation, name) : "");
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
