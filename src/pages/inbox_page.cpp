/*
 * Gives the shared page builder what is particular to the Inbox: its names and texts, and a
 * function that writes one message's table row from the shared cells and its link.
 */
#include "pages/inbox_page.h"

#include "web/markup.h"

namespace grelvane {
namespace {

std::string inboxRowText(const BoxPageInput& input, int row, const BoxRow& message) {
  const std::string href =
      "displayemail.cgi?uidl=" + markup::queryValue(message.key) + "&s=" + input.frame.sessionId;
  return "<tr class='tableBGcolor'>\r\n" + senderCell(message, "") + dateCell(message) +
         subjectCell(input.settings, message, href) + sizeCell(message) +
         "    <td align='center' style='background-color:red'>" + checkBox(deletePrefix, row, message.key) +
         "\r\n    </td>\r\n" + verdictCell(kSpamButton, input.frame.sessionId, message.key) + "  </tr>\r\n";
}

// The 6 must match the number of cells inboxRowText writes, since the empty row spans that many
// columns.
const BoxPageKind kInbox{
    "Inbox", "displayinbox.htm", "inbox.htm", "<!--SSINBOX-->", "The mailbox is empty", 6, inboxRowText};

}  // namespace

std::string inboxPage(BoxPageInput& input, const BoxListing& listing, int16_t start) {
  return boxPageBuild(kInbox, input, listing, start);
}

}  // namespace grelvane
