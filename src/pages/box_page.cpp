/*
 * Turns a list of messages into the HTML of one page of a mail box, for box pages that differ in a
 * BoxPageKind. boxPageBuild drives it: it narrows the listing to the search, clamps the asked
 * start to the rows left, has the kind's rowText write each visible row from the cells here, and
 * hands rows and paging line to the page frame. A row has two numbers: its position in the
 * listing, which paging counts, and its index in the whole box, which names its check box.
 */
#include "pages/box_page.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/ascii_text.h"
#include "base/numbers.h"
#include "filter/entry_match.h"
#include "pages/sender_text.h"
#include "web/markup.h"
#include "web/text_helpers.h"

namespace grelvane {
namespace {

constexpr double kBytesPerK = 1048;
const std::string kCellEnd = "    </td>\r\n";

// The number of a size text: bytes / 1048, rounded half to even; 0 counts as 1.
double kilobytesOf(const std::string& bytes) {
  // Halves go to the even neighbour: "2620" is 2.5 and gives 2, "3668" is 3.5 and gives 4. "524"
  // is 0.5 and rounds to 0, which the next line lifts to 1.
  const double kilobytes = numbers::roundHalfEven(numbers::lenientRead(bytes) / kBytesPerK);
  return kilobytes == 0 ? 1 : kilobytes;
}

std::string pagingLink(const std::string& pageName, const std::string& sessionId, int start, const char* label,
                       const std::string& search) {
  const std::string searchPart = search.empty() ? "" : "&q=" + markup::queryValue(search);
  return "<a href='" + pageName + "?s=" + sessionId + "&msg=" + std::to_string(start) + searchPart + "'><small>" +
         label + "</small></a>";
}

}  // namespace

// A start past the end falls back to the last row alone, not to the last full page: start 99 of 45
// rows gives first 44 and last 44. Start 0 in an empty box gives -1 for both, so that the paging
// line reads "0 - 0 of 0".
PageBounds pageBoundsOf(int16_t start, int count, int16_t rowsPerPage) {
  int first = start;
  if (first < 0)
    first = 0;
  else if (first > count - 1)
    first = count - 1;
  return PageBounds{first, std::min(first + rowsPerPage - 1, count - 1), count};
}

std::string bytes2KB(const std::string& bytes) {
  const double kilobytes = kilobytesOf(bytes);
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", kilobytes);
  return (kilobytes < 0 ? "" : " ") + std::string(text) + "K";
}

bool tooLargeForLink(const Settings& settings, const std::string& bytes) {
  // The rounded number is compared, not the bytes: with a limit of 100, 105000 bytes round to 100
  // and keep the link, while 106000 round to 101 and lose it.
  return settings.MAX_LINK_SIZE_ON && kilobytesOf(bytes) > settings.MAX_LINK_SIZE;
}

std::string pagingDescription(const std::string& title, const std::string& pageName, const std::string& sessionId,
                              const PageBounds& bounds, int16_t rowsPerPage, const std::string& search) {
  std::string text = "<b>" + title + "</b>&nbsp;&nbsp;";
  // The start of Prev may fall below 0; pageBoundsOf raises it to 0 when it comes back. With 45
  // rows, 20 per page and first 20, Prev asks for 0, Next for 40, and the text says "21 - 40 of
  // 45".
  if (bounds.first > 0)
    text += pagingLink(pageName, sessionId, bounds.first - rowsPerPage, "Prev", search) + "&nbsp;|&nbsp;";
  else
    text += "<small>Prev</small>&nbsp;|&nbsp;";
  if (bounds.last < bounds.count - 1)
    text += pagingLink(pageName, sessionId, bounds.first + rowsPerPage, "Next", search);
  else
    text += "<small>Next</small>&nbsp;";
  return text + " (showing " + std::to_string(bounds.first + 1) + " - " + std::to_string(bounds.last + 1) + " of " +
         std::to_string(bounds.count) + ")";
}

std::string senderWithoutQuotes(const std::string& from) {
  std::string sender = from;
  std::erase_if(sender, [](char c) { return c == '\'' || c == '"'; });
  return sender;
}

namespace {

// The escaped text cut to 25 characters, but never inside the "<br>" that escaping makes of a line end: every other
// "<" of the sender is escaped, so a "<" without its ">" is such a cut one.
std::string senderLinkText(const std::string& shown) {
  // Escaping comes before the cut, so the 25 characters count escaped text. With a line end after
  // 23 characters the cut leaves "<b" at the end, which the erase below takes off.
  std::string text = markup::firstCharacters(markup::text(shown), 25);
  const std::size_t open = text.rfind('<');
  if (open != std::string::npos && text.find('>', open) == std::string::npos) text.erase(open);
  return text;
}

// The fixed-length cut that a page without the style sheet shows, and the whole text in its place where the style
// sheet shows it (cut to the cell's width there).
std::string clipped(const std::string& cutMarkup, const std::string& wholeMarkup, const std::string& tooltip) {
  return "<span class='clip' title='" + markup::attribute(tooltip) + "'><span class='cut'>" + cutMarkup +
         "</span><span class='whole' hidden>" + wholeMarkup + "</span></span>";
}

}  // namespace

std::string senderCell(const BoxRow& row, const std::string& clickScript) {
  if (senderWithoutQuotes(row.from).empty()) return "    <td valign='top'>&lt;none&gt;" + kCellEnd;
  std::string cut = row.from;
  std::erase(cut, '"');
  const SenderText sender = senderText(row.senderName, row.from);
  const std::string beside =
      sender.unicodeDomain.empty() ? "" : "<span class='idn'> (" + markup::text(sender.unicodeDomain) + ")</span>";
  // The address is a script string in double quotes inside an attribute in single quotes.
  // clickScript follows it directly, so it must hold no single quote and must begin with its own
  // separator.
  return "    <td valign='top'><a href='#addinput' onClick='form1.addtolist.value=\"" +
         markup::scriptString(caseFold(row.from)) + "\"" + clickScript + "'>" +
         clipped(senderLinkText(cut), markup::text(sender.shown) + beside, sender.whole()) + "</a>" + kCellEnd;
}

std::string subjectCell(const Settings& settings, const BoxRow& row, const std::string& href) {
  // The cut is made on the raw subject and escaping follows, so no entity or tag is split; the
  // sender cell does it the other way round.
  const std::string subject = markup::firstCharacters(row.subject, 35);
  const std::string shown =
      subject.empty() ? "&lt;none&gt;" : clipped(markup::text(subject), markup::text(row.subject), row.subject);
  if (tooLargeForLink(settings, row.size)) return "    <td>" + shown + "\r\n" + kCellEnd;
  const std::string target = settings.NEW_WINDOW ? "target='_blank'" : "";
  return "    <td><a href='" + href + "' " + target + ">" + shown + "</a>\r\n" + kCellEnd;
}

std::string dateCell(const BoxRow& row) {
  return "    <td>" + markup::text(row.date) + kCellEnd;
}

std::string sizeCell(const BoxRow& row) { return "    <td align='right'>" + bytes2KB(row.size) + kCellEnd; }

std::string checkBox(std::string_view prefix, int row, const std::string& key) {
  return "<input name='" + std::string(prefix) + std::to_string(row) + "' type='checkbox' value='" +
         markup::queryValue(key) + "'>";
}

const VerdictButton kNotSpamButton{"notspam.cgi", "fn", "Not spam", "restore"};
const VerdictButton kSpamButton{"isspam.cgi", "uidl", "Spam", "danger"};

std::string verdictCell(const VerdictButton& button, const std::string& sessionId, const std::string& value) {
  return "    <td class='verdict'><button type='submit' class='" + std::string(button.buttonClass) + "' formaction='" +
         button.route + "?s=" + sessionId + "' name='" + button.field + "' value='" + markup::attribute(value) + "'>" +
         button.label + "</button></td>\r\n";
}

// The listing refers to the snapshot and copies nothing up front: the snapshot must outlive it,
// and its count and rows are read anew on each call.
BoxListing snapshotListing(const SnapshotTable& snapshot) {
  return BoxListing{[&snapshot] { return int{snapshot.count()}; },
                    [&snapshot](int i) {
                      return BoxRow{snapshot.key(i),  snapshot.from(i), snapshot.date(i), snapshot.subject(i),
                                    snapshot.size(i), snapshot.senderName(i), i};
                    }};
}

namespace {

// What a search looks through: the sender as it is written and as it is shown, and the subject.
std::string searchedText(const BoxRow& row) {
  return caseFold(row.senderName + "\n" + row.from + "\n" + senderText(row.senderName, row.from).whole() + "\n" +
                  row.subject);
}

}  // namespace

BoxListing searchedListing(const BoxListing& listing, const std::string& search) {
  const std::string wanted = caseFold(ascii::trimWhitespace(search));
  if (wanted.empty()) return listing;
  // Both functions of the result share this vector, so the rows found live as long as either of
  // them and no longer need the source listing.
  auto found = std::make_shared<std::vector<BoxRow>>();
  for (int i = 0; i < listing.count(); ++i) {
    BoxRow row = listing.row(i);
    // A row without an index takes its place in the unfiltered listing; its place among the hits
    // would give its check box another message's number.
    if (row.index < 0) row.index = i;
    if (searchedText(row).find(wanted) != std::string::npos) found->push_back(std::move(row));
  }
  return BoxListing{[found] { return static_cast<int>(found->size()); },
                    [found](int i) { return found->at(static_cast<std::size_t>(i)); }};
}

namespace {

// An empty box, or a search that found nothing: one line across the table instead of rows.
std::string emptyRow(const BoxPageKind& kind, const std::string& search) {
  const std::string text = search.empty() ? kind.emptyText : "No message matches “" + markup::text(search) + "”";
  return "<tr class='empty'><td colspan='" + std::to_string(kind.columns) + "'>" + text + "</td></tr>\r\n";
}

}  // namespace

std::string boxPageBuild(const BoxPageKind& kind, BoxPageInput& input, const BoxListing& wholeListing,
                         int16_t start) {
  const std::string search(ascii::trimWhitespace(input.search));
  const BoxListing listing = searchedListing(wholeListing, search);
  const int16_t rowsPerPage = input.settings.MESSAGES_PER_PAGE;
  const PageBounds bounds = pageBoundsOf(start, listing.count(), rowsPerPage);
  std::string rowsText;
  // An empty listing can have first and last at -1; starting at 0 keeps the loop from asking for
  // row -1.
  for (int position = std::max(bounds.first, 0); position <= bounds.last; ++position) {
    const BoxRow shown = listing.row(position);
    // When a search finds box rows 7 and 12, the positions are 0 and 1, but the check boxes are
    // numbered 7 and 12. The same number goes to input.shown, so a submitted box leads back to its
    // message.
    const int row = shown.index < 0 ? position : shown.index;
    input.shown.show(row, shown.key, senderWithoutQuotes(shown.from));
    rowsText += kind.rowText(input, row, shown);
  }
  // The count decides, not the lack of rows: with zero rows per page, a filled box shows neither
  // rows nor this line.
  if (bounds.count <= 0) rowsText = emptyRow(kind, search);
  const std::string description =
      pagingDescription(kind.title, kind.pageName, input.frame.sessionId, bounds, rowsPerPage, search);
  return pageFrameBuild(
      input.frame, kind.templateName, description,
      [&](std::string& page) {
        markerReplace(page, kind.rowsMarker, rowsText);
        markerReplace(page, "<!--SSSEARCH-->", markup::attribute(search));
      },
      [](std::string& page) {
        markerReplace(page, "<!--ssDRPRELEN-->", std::to_string(deletePrefix.size()));
        markerReplace(page, "<!--ssRESTOREPRE-->", std::string(restorePrefix));
        markerReplace(page, "<!--ssDELETEPRE-->", std::string(deletePrefix));
      });
}

}  // namespace grelvane
