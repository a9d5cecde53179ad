#include "web/text_helpers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace grelvane {
namespace {

struct FieldCase {
  const char* request;
  const char* name;
  const char* value;
};

// A text and what a helper makes of it.
struct TextCase {
  const char* text;
  const char* result;
};

const char* const kPostedSettings =
    "POST /configupdate.cgi?s=ABC HTTP/1.1\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "\r\n"
    "MAX_LINK_SIZE_ON=TRUE&MAX_LINK_SIZE=200&CHECK_MIN=20&SESSION_MIN=45&END=1";

TEST(FieldValueGet, FindsTheValueBetweenNameAndNextAmpersand) {
  const FieldCase cases[] = {
      {"GET /login.cgi?pop_account=Joe&x=1 HTTP/1.1", "POP_ACCOUNT", "Joe"},
      {"POP_ACCOUNT=Joe&POP_PASSWORD=Secret&END=1", "pop_password", "Secret"},
      {"addtolist=a+b%40c.com&END=1", "addtolist", "a+b%40c.com"},
      {"a= x &b=1", "a", " x "},
      {"a=b=c&d", "a", "b=c"},
      {"XTYPE=1&type=2&", "type", "1"},  // the tail of a longer name counts
      {kPostedSettings, "MAX_LINK_SIZE", "200"},
      {kPostedSettings, "SESSION_MIN", "45"},
      {"a=&b=1", "a", ""},
      {"a=1&b=2", "b", ""},  // written last: no "&" follows
      {"a=1&b=2&", "c", ""},
      {"", "a", ""},
  };
  for (const FieldCase& c : cases)
    EXPECT_EQ(fieldValueGet(c.request, c.name), c.value) << c.request << " / " << c.name;
}

TEST(TextBetween, TakesTheTextAfterTheFirstStartUpToTheNextEnd) {
  const TextCase cases[] = {
      {"displayemail.cgi?uidl=abc&s=XYZ", "abc"},
      {"displayspam.cgi?fn=1234.txt", "1234.txt"},
      {"a&b=c&d", "c"},  // an end before the start does not count
      {"x=&y", ""},
      {"x=", ""},
      {"no delimiter", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(textBetween(c.text, "=", "&"), c.result) << c.text;
}

TEST(UrlDecode, AppliesTheFixedTableOnly) {
  const TextCase cases[] = {
      {"a+b", "a b"},
      {"%2F", "/"},
      {"%2f%40%20", "%2f%40%20"},  // lower-case codes and codes outside the table stay
      {"line%0D%0Anext", "line\r\nnext"},
      {"%0d%0a", "%0d%0a"},
      {"%2B+", "+ "},    // the plus sign of %2B comes after the "+" row and stays
      {"%252F", "/"},    // "%25" comes before "%2F" in the table ...
      {"%2521", "%21"},  // ... but after "%21"
      {"%21%22%A7%24%25%26%2F%28%29%3D%3F%B2%B3%7B%5B%5D%7D%5C%DF%23%27%3A%2C%3B%60%7E%2B%B4",
       "!\"\xC2\xA7$%&/()=?\xC2\xB2\xC2\xB3{[]}\\\xC3\x9F#':,;`~+\xC2\xB4"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(urlDecode(c.text), c.result) << c.text;
}

TEST(FormDecode, DecodesPlusAndEveryPercentCode) {
  const TextCase cases[] = {
      {"p%40ss%2Bw+rd%21%C3%9F", "p@ss+w rd!\xC3\x9F"},  // as a browser sends it from a UTF-8 page
      {"user%40example.com", "user@example.com"},
      {"%c3%9f%2b%2F", "\xC3\x9F+/"},
      {"a+b++c", "a b  c"},
      {"%2541", "%41"},  // decoded once, not twice
      {"%0D%0A", "\r\n"},
      {"100%", "100%"},  // a percent sign that starts no code stays
      {"%zz%4", "%zz%4"},
      {"%%41", "%A"},
      {"50%+off", "50% off"},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(formDecode(c.text), c.result) << c.text;
}

class FileReadAll : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = folder_.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  QTemporaryDir folder_;
};

TEST_F(FileReadAll, ReturnsEveryByteUnchanged) {
  const std::string bytes("line\r\n\0\xFF\xC3\x9F end", 14);
  EXPECT_EQ(fileReadAll(write("mail.txt", bytes)), bytes);
}

TEST_F(FileReadAll, GivesEmptyTextWhereThereIsNoFileToRead) {
  EXPECT_EQ(fileReadAll(write("empty.txt", "")), "");
  EXPECT_EQ(fileReadAll(folder_.filePath("missing.txt").toStdString()), "");
  EXPECT_EQ(fileReadAll(folder_.path().toStdString()), "");  // a folder
  EXPECT_EQ(fileReadAll(""), "");
}

}  // namespace
}  // namespace grelvane
