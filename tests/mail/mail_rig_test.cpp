#include "support/mail_rig.h"

// The rig's own helpers, which the mail client tests and the filter tests rely on to set up and check mailboxes.
namespace grelvane::testing {
namespace {

class MailRigSelfTest : public MailRigTest {};

TEST_F(MailRigSelfTest, DeliveredMessagesAreListedInOrderWithCrLfLineEnds) {
  const std::vector<std::string> texts = {MailRig::messageText("a@x.org", "one"),
                                          MailRig::withCrLf(MailRig::messageText("b@x.org", "two"))};
  rig().deliver(user, texts);
  const auto messages = rig().serverMessages(user);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, MailRig::withCrLf(texts[0]));
  EXPECT_EQ(messages[1].text, texts[1]);
  EXPECT_NE(messages[0].uidl, messages[1].uidl);

  rig().resetMailbox(user);
  EXPECT_TRUE(rig().serverUidls(user).empty());
}

TEST_F(MailRigSelfTest, MailSentThroughPostfixArrives) {
  ASSERT_TRUE(rig().sendMail("sender@example.org", user.address, MailRig::messageText("sender@example.org", "hi")));
  EXPECT_TRUE(rig().waitForMessageCount(user, 1));
  EXPECT_FALSE(rig().sendMail("sender@example.org", "nobody@elsewhere.org", "Subject: relay\n\nno\n"));
}

}  // namespace
}  // namespace grelvane::testing
