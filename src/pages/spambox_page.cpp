/*
 * Supplies what is particular to the SpamBox page and leaves the building to boxPageBuild, which
 * gets kSpambox with spamboxRowText as its row writer.
 */
#include "pages/spambox_page.h"

#include "web/markup.h"

namespace grelvane {
namespace {

std::string checkBoxCell(const char* colour, std::string_view prefix, int row, const BoxRow& message) {
  return "    <td align='center' style='background-color:" + std::string(colour) + "'>" +
         checkBox(prefix, row, message.key) + "</td>\r\n";
}

std::string spamboxRowText(const BoxPageInput& input, int row, const BoxRow& message) {
  const std::string number = std::to_string(row);
  // The key is the spam file's name without its ending, so ".txt" is added here and for the
  // verdict button.
  const std::string href =
      "displayspam.cgi?fn=" + markup::queryValue(message.key + ".txt") + "&s=" + input.frame.sessionId;
  // Prefix and number must match those given to checkBoxCell below, or the script would look for a
  // box that is not there. The leading semicolon ends any statement before it.
  const std::string tickRestore = ";" + std::string(restorePrefix) + number + ".checked=1;";
  return "<tr class='tableBGcolor2'>\r\n" + senderCell(message, tickRestore) + dateCell(message) +
         subjectCell(input.settings, message, href) + sizeCell(message) +
         checkBoxCell("#3FE11F", restorePrefix, row, message) + checkBoxCell("red", deletePrefix, row, message) +
         verdictCell(kNotSpamButton, input.frame.sessionId, message.key + ".txt") + "  </tr>\r\n";
}

const BoxPageKind kSpambox{
    "SpamBox", "displayspambox.htm", "spambox.htm", "<!--SSSPAM-->", "No spam caught yet", 7, spamboxRowText};

}  // namespace

std::string spamboxPage(BoxPageInput& input, const BoxListing& listing, int16_t start) {
  return boxPageBuild(kSpambox, input, listing, start);
}

}  // namespace grelvane
