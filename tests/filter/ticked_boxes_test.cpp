/*
 * Raw HTTP requests are turned into form fields, the ticked boxes are read from them, and the
 * result is compared as a short string. Boxes count only between a known submit field and the end
 * field, so a form cut off on its way yields none. A letter gives the action, the digits give the
 * row, and a value other than 1 names the message.
 */
#include "filter/ticked_boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/web_request.h"

namespace grelvane {
namespace {

std::vector<FormField> fieldsOf(const std::string& path, const std::string& request) {
  return webRequestMake(path, request, "127.0.0.1", true).fields;
}

// Each box ends in a blank, the last one too, so the expected strings must end in one. "D3=11 " is
// a box to delete in row 3 that names message 11.
std::string described(const std::vector<TickedBox>& boxes) {
  std::string text;
  for (const TickedBox& box : boxes)
    text += (box.restore ? "R" : "D") + std::to_string(box.row) + (box.named ? "=" + *box.named : "") + " ";
  return text;
}

TEST(TickedBoxes, AreTheBoxFieldsBetweenTheSubmitFieldAndEnd) {
  const std::string head = "POST /deleterestore.cgi?s=X HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Rows go up to 10000, names match in either case, and a box with an empty value is dropped. A
  // name that merely begins with END closes the list as well: D2 after ENDOFFORM is ignored.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SUBMIT3=DELETE&D3=1&D7=1&END=1", "D3 D7 "},
      {"SUBMIT3=RESTORE-DELETE&R4=1&D4=1&END=", "R4 D4 "},
      {"submit3=restore-delete&r2=1&d0=1&end", "R2 D0 "},
      {"SUBMIT3=DELETE&END=1", ""},
      {"A=b&SUBMIT3=DELETE&D1=1&ENDOFFORM=x&D2=1", "D1 "},
      {"SUBMIT3=DELETE&D10000=1&D10001=1&D99999=1&D123456=1&END", "D10000 "},
      {"SUBMIT3=DELETE&D5=&Dx=1&D=1&D-1=1&X9=1&D+8=1&D 9=1&D7=1&END", "D7 "},
      {"SUBMIT3=DELETE&D3=1", ""},           // no END: the form did not arrive whole
      {"D3=1&D7=1&END", ""},                 // no submit field
      {"SUBMIT3=DELETE", ""},
      {"SUBMIT3=OTHER&D3=1&END", ""},
  };
  for (const auto& [form, boxes] : cases)
    EXPECT_EQ(described(tickedBoxes(fieldsOf("deleterestore.cgi?s=X", head + form))), boxes) << form;
}

TEST(TickedBoxes, NameTheirMessageByTheirValueUnlessItIsOne) {
  const std::string head = "POST /delete.cgi?s=X HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Values are decoded twice: %2527 becomes %27 with the form and then an apostrophe. Splitting
  // into fields comes first, so an encoded & or END stays part of the value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"D3=1", "D3 "},
      {"D3=11", "D3=11 "},
      {"R3=0", "R3=0 "},
      {"D3=a%2527b%2520c", "D3=a'b c "},  // the page's percent-encoding, encoded once more by the browser's form
      {"D3=%2526END%253D1%2526D4%253D1", "D3=&END=1&D4=1 "},
      {"R2=1&R3=abc&D3=abc", "R2 R3=abc D3=abc "},
  };
  for (const auto& [boxes, expected] : cases)
    EXPECT_EQ(described(tickedBoxes(fieldsOf("delete.cgi?s=X", head + "SUBMIT3=DELETE&" + boxes + "&END"))),
              expected)
        << boxes;
}

TEST(TickedBoxes, ComeFromTheFormAloneNeverFromTheHeaders) {
  const std::string path = "deleterestore.cgi?s=X";
  // The Referer holds a complete form that would delete row 1 if the whole request were searched.
  const std::string request = "POST /" + path + " HTTP/1.1\r\nReferer: http://x/?SUBMIT3=DELETE&D1=1&END=1\r\n\r\n";
  EXPECT_EQ(described(tickedBoxes(fieldsOf(path, request))), "");
  EXPECT_EQ(described(tickedBoxes(fieldsOf(path, request + "SUBMIT3=DELETE&D%32=%31&END"))), "D2 ")
      << "the boxes' names and values are read decoded";
}

}  // namespace
}  // namespace grelvane
