#include "web/text_helpers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace grelvane {
namespace {

// A text and what a helper makes of it.
struct TextCase {
  const char* text;
  const char* result;
};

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
