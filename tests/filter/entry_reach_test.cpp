#include "filter/entry_reach.h"

#include <gtest/gtest.h>

namespace grelvane {
namespace {

MailMessage spam(const std::string& from, const std::string& subject) {
  MailMessage message;
  message.from = from;
  message.subject = subject;
  return message;
}

// Four messages in the SpamBox: three from .com senders, one of them also on the EnemyList.
const std::vector<MailMessage> kSpamBox = {
    spam("Prize Desk <winner@lucky-draw.com>", "You have won"),
    spam("Pharmacy <deals@cheap-meds.com>", "Cheap meds"),
    spam("Crypto Club <profit@coin-boost.com>", "Double your savings"),
    spam("Anna Berg <anna@example.org>", "Minutes of the meeting"),
};
const std::vector<std::string> kEnemies = {"coin-boost"};

TEST(AddConfirmation, AsksForABroadOrShortEntryAndNamesWhatItLetsThrough) {
  struct Case {
    FilterList list;
    std::string entry;
    std::size_t letThrough;
    std::string reason;  // empty: added without asking
  } cases[] = {
      // Matches three senders, but the EnemyList still catches one: two of four is not more than half.
      {FilterList::Friend, ".com", 2, ""},
      {FilterList::Friend, "@", 3, "it would let through more than half of the SpamBox"},
      {FilterList::Friend, "  Lucky-Draw.COM ", 1, ""},
      {FilterList::Friend, "anna@example.org", 1, ""},
      {FilterList::Friend, "ann", 1, "it is shorter than 4 characters"},
      {FilterList::Friend, "nobody@nowhere.test", 0, ""},
      {FilterList::Friend, "x\xC3\xBC\xC3\xBCx", 0, ""},  // four characters in six bytes
      {FilterList::Friend, "\xC3\xBC\xC3\xBC", 0, "it is shorter than 4 characters"},
      // A SubjectList entry is matched against the subjects.
      {FilterList::Subject, "e", 3, "it would let through more than half of the SpamBox"},
      {FilterList::Subject, "meeting", 1, ""},
      {FilterList::Subject, "won", 1, "it is shorter than 4 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::optional<EntryReach> reach = entryReach(c.list, c.entry, kSpamBox, kEnemies);
    ASSERT_TRUE(reach);
    EXPECT_EQ(reach->letThrough, c.letThrough);
    EXPECT_EQ(reach->spamCount, kSpamBox.size());
    EXPECT_EQ(addConfirmationReason(c.entry, reach), c.reason);
  }
}

TEST(AddConfirmation, TheEnemyListAndAnEmptyEntryNeverAsk) {
  EXPECT_FALSE(entryReach(FilterList::Enemy, "@", kSpamBox, {}));
  EXPECT_EQ(addConfirmationReason("@", std::nullopt), "");
  EXPECT_EQ(addConfirmationReason("   ", entryReach(FilterList::Friend, "   ", kSpamBox, {})), "");
  // An empty SpamBox: nothing is let through, only the length asks.
  const auto none = entryReach(FilterList::Friend, "abc", {}, {});
  EXPECT_EQ(none->spamCount, 0u);
  EXPECT_EQ(addConfirmationReason("abc", none), "it is shorter than 4 characters");
  EXPECT_EQ(addConfirmationReason("abcd", none), "");
}

}  // namespace
}  // namespace grelvane
