#include "pages/inbox_page.h"

#include "web/markup.h"

namespace grelvane {
namespace {

const VerdictButton kSpam{"isspam.cgi", "uidl", "Spam", "danger"};

std::string inboxRowText(const BoxPageInput& input, int row, const BoxRow& message) {
  const std::string href =
      "displayemail.cgi?uidl=" + markup::queryValue(message.key) + "&s=" + input.frame.sessionId;
  return "<tr class='tableBGcolor'>\r\n" + senderCell(message.from, "") + dateCell(message) +
         subjectCell(input.settings, message, href) + sizeCell(message) +
         "    <td align='center' style='background-color:red'>" + checkBox(deletePrefix, row, message.key) +
         "\r\n    </td>\r\n" + verdictCell(kSpam, input.frame.sessionId, message.key) + "  </tr>\r\n";
}

const BoxPageKind kInbox{
    "Inbox", "displayinbox.htm", "inbox.htm", "<!--SSINBOX-->",
    "<tr class='tableBGcolor'>\r\n"
    "    <td valign='top'>none</td>\r\n"
    "    <td>none</td>\r\n"
    "    <td>none</td>\r\n"
    "    <td align='right'>none</td>\r\n"
    "    <td align='center' style='background-color:red'>&nbsp;</td>\r\n"
    "  </tr>\r\n",
    inboxRowText};

}  // namespace

std::string inboxPage(BoxPageInput& input, const BoxListing& listing, int16_t start) {
  return boxPageBuild(kInbox, input, listing, start);
}

}  // namespace grelvane
