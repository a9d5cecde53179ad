/*
 * Runs the add and delete forms against a real list file and compares the file and the log
 * afterwards. Each test writes data/friendlist.txt, hands over the still encoded form values and
 * reads the file back. The values are decoded before use, while the log shows them as received, in
 * lower case.
 */
#include "web/list_form.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "support/log_lines.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::loggedMessages;

class ListFormTest : public ::testing::Test {
 protected:
  void writeList(const std::string& content) { program.write("data/friendlist.txt", content); }
  std::string list() const { return program.read("data/friendlist.txt"); }
  std::vector<std::string> messages() { return loggedMessages(program.state().log); }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
  // Declared after program, since members are initialised in order and this binds to the AppState
  // that program makes.
  AppState& state = program.state();
};

TEST_F(ListFormTest, AddStoresTheDecodedEntryAndLogsItAsReceived) {
  struct Case {
    std::string before, received, after, logged;  // logged empty: no line
  } cases[] = {
      {"", "Big+Deal", "big deal\r\n", "FriendList add: big+deal"},
      {"", "Joe%40Example.com", "joe@example.com\r\n", "FriendList add: joe%40example.com"},
      {"", "%C3%9Cber%2fall", "\xC3\xBC" "ber/all\r\n", "FriendList add: %c3%9cber%2fall"},
      {"", "+%20spaced+", "spaced\r\n", "FriendList add: +%20spaced+"},
      // Already there once decoded, or nothing once decoded: nothing changes, nothing is logged.
      {"joe@example.com\r\n", "joe%40EXAMPLE.com", "joe@example.com\r\n", ""},
      {"keep\r\n", "+++", "keep\r\n", ""},
  };
  for (const Case& c : cases) {
    writeList(c.before);
    // The log grows over the whole loop, so the mark limits the check to the lines of this case.
    const std::size_t mark = state.log.windowText().size();
    listAddFromForm(state.folder, state.log, FilterList::Friend, c.received);
    EXPECT_EQ(list(), c.after) << c.received;
    const auto expected = c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged};
    EXPECT_EQ(loggedMessages(state.log, mark), expected) << c.received;
  }
}

TEST_F(ListFormTest, AnEncodedLineBreakIsRefusedAndLoggedAsReceived) {
  writeList("keep\r\n");
  listAddFromForm(state.folder, state.log, FilterList::Friend, "evil%0D%0Aexample.com");
  EXPECT_EQ(list(), "keep\r\n");
  EXPECT_EQ(messages(), std::vector<std::string>{"**FriendList add: an entry cannot hold a line break; "
                                                 "evil%0d%0aexample.com was not added."});
}

TEST_F(ListFormTest, DeleteDecodesTheTypeAndTheNumber) {
  // Numbers count from zero and are read up to the first character that does not fit:
  // "+1+and+more" decodes to " 1 and more" and removes beta. Without a number, or with a type that
  // is not a list name, the file stays as it was.
  struct Case {
    std::string type, number, after;
  } cases[] = {
      {"friendlist", "1", "alpha\r\n"},
      {"FRIEND%4CIST", "0", "beta\r\n"},
      {"FriendList", "+1+and+more", "alpha\r\n"},
      {"FriendList", "1%2E0", "alpha\r\n"},
      {"FriendList", "+", "alpha\r\nbeta\r\n"},
      {"Other", "0", "alpha\r\nbeta\r\n"},
      {"data/../friendlist", "0", "alpha\r\nbeta\r\n"},
  };
  for (const Case& c : cases) {
    writeList("alpha\r\nbeta\r\n");
    listDeleteFromForm(state.folder, state.log, c.type, c.number);
    EXPECT_EQ(list(), c.after) << c.type << " " << c.number;
  }
  EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace grelvane
