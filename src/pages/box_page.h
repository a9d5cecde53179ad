#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "base/event_log.h"
#include "filter/shown_rows.h"
#include "mail/snapshot_table.h"
#include "web/page_frame.h"

// What the Inbox and SpamBox pages share: the bounds and paging of a page of rows, the size text, the link-size
// rule and the cells that look the same on both.
namespace grelvane {

// One message as a box page shows it; `key` is the UIDL (Inbox) or the spam file's name without ".txt", `from`
// the sender's address as the message wrote it. `index` is the row's place in the box (its check boxes' number);
// -1 takes its place in the listing.
struct BoxRow {
  std::string key, from, date, subject, size;
  std::string senderName = {};
  int index = -1;
};

// The rows `first` to `last` of `count`; no row when last < first (an empty box, or no rows per page).
struct PageBounds {
  int first = 0;
  int last = -1;
  int count = 0;
};

// `start` is the start index asked for (already 0 after a reload).
PageBounds pageBoundsOf(int16_t start, int count, int16_t rowsPerPage);

// " 5K": bytes (decimal text) divided by 1048 and rounded half to even, at least 1.
std::string bytes2KB(const std::string& bytes);
// A message too large for a link: the rule is on and its size text's number is above MAX_LINK_SIZE.
bool tooLargeForLink(const Settings& settings, const std::string& bytes);

// "<b>Inbox</b>&nbsp;&nbsp;", the Prev and Next parts linking to `pageName` and " (showing a - b of n)". The links
// keep a search.
std::string pagingDescription(const std::string& title, const std::string& pageName, const std::string& sessionId,
                              const PageBounds& bounds, int16_t rowsPerPage, const std::string& search = {});

// The sender without "'" and '"', as the row tables and the add-to-list field take it.
std::string senderWithoutQuotes(const std::string& from);

// The sender cell: a link that copies the sender's address, letter case folded as the lists match it, into the
// add-to-list field and then runs `clickScript`; or "&lt;none&gt;" without a sender. The link shows the first 25
// characters of the address and, where the page's style sheet lets it, the whole "Name <address>" instead, cut by
// the cell's width; the whole text is its tooltip.
std::string senderCell(const BoxRow& row, const std::string& clickScript);
// The subject cell: the first 35 characters escaped (or the whole subject, as the sender), a link to `href` unless
// the message is too large for one.
std::string subjectCell(const Settings& settings, const BoxRow& row, const std::string& href);
std::string dateCell(const BoxRow& row);
std::string sizeCell(const BoxRow& row);
// The check box of a row: its value, the row's key percent-encoded, names the message, so that a batch can tell a
// box of an older page from the row that the row table now holds.
std::string checkBox(std::string_view prefix, int row, const std::string& key);

// The row's one-click verdict ("Not spam", "Spam"): a submit button of the page's form that sends the row's message
// alone, as the field `field`, to `route` instead of the form's own address.
struct VerdictButton {
  const char* route;  // "notspam.cgi"
  const char* field;  // "fn"
  const char* label;  // "Not spam"
  const char* buttonClass;  // "restore"
};
std::string verdictCell(const VerdictButton& button, const std::string& sessionId, const std::string& value);
// The SpamBox's verdict and the Inbox's, on the box pages and in the message views alike.
extern const VerdictButton kNotSpamButton;
extern const VerdictButton kSpamButton;

// What a box page is built from besides its rows.
struct BoxPageInput {
  const FrameContext& frame;
  const Settings& settings;
  EventLog& log;
  ShownRows& shown;  // the page records here what each of its check boxes stands for
  std::string search = {};  // the page shows only the rows whose sender or subject holds it
};

// How the two box pages differ.
struct BoxPageKind {
  std::string title;         // "Inbox"
  std::string pageName;      // "displayinbox.htm"
  std::string templateName;  // "inbox.htm"
  std::string rowsMarker;    // "<!--SSINBOX-->"
  std::string emptyText;     // "No spam caught yet"
  int columns;               // of a row
  std::function<std::string(const BoxPageInput&, int row, const BoxRow&)> rowText;
};

// The snapshot a box page shows.
struct BoxListing {
  std::function<int()> count;
  std::function<BoxRow(int i)> row;
};

BoxListing snapshotListing(const SnapshotTable& snapshot);

// The rows of the listing whose sender (name, address and both forms of its domain) or subject holds the search
// text, letter case ignored; each keeps its index in the box. The whole listing without a search text.
BoxListing searchedListing(const BoxListing& listing, const std::string& search);

// The whole algorithm of both box pages, from the row `start` asked for (0 after a reload of the box).
std::string boxPageBuild(const BoxPageKind& kind, BoxPageInput& input, const BoxListing& listing, int16_t start);

}  // namespace grelvane
