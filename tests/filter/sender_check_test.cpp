// The provider's Authentication-Results verdict on a FriendList match.
#include <gtest/gtest.h>

#include "filter/verdict.h"
#include "mail/message_parser.h"

namespace grelvane {
namespace {

// One set of provider headers and what the check must make of it. The outcome also fixes the spam
// verdict: Failed means spam, while Passed and Unchecked both let the FriendList match stand.
struct HeaderCase {
  const char* name;
  const char* headers;  // the header lines above From
  SenderAuth outcome;
};

// Headers as providers write them, above a message "From: Bank <service@bank.example>".
const HeaderCase kHeaders[] = {
    {"dmarc pass with spf and dkim",
     "Authentication-Results: mx.google.com;\r\n"
     "       dkim=pass header.i=@bank.example header.s=s1 header.b=abc;\r\n"
     "       spf=pass (google.com: domain of bounce@bank.example designates 192.0.2.1 as permitted sender) "
     "smtp.mailfrom=bounce@bank.example;\r\n"
     "       dmarc=pass (p=REJECT sp=REJECT dis=NONE) header.from=bank.example\r\n",
     SenderAuth::Passed},
    {"dmarc fail, folded, with comments",
     "Authentication-Results: mx.google.com;\r\n"
     "       spf=softfail (google.com: domain of transitioning x@bank.example does not designate 203.0.113.9 as "
     "permitted sender) smtp.mailfrom=x@bank.example;\r\n"
     "       dmarc=fail (p=REJECT sp=REJECT dis=QUARANTINE) header.from=bank.example\r\n",
     SenderAuth::Failed},
    {"upper case and a version",
     "AUTHENTICATION-RESULTS: MX.EXAMPLE.NET 1; DKIM/1=NONE; SPF=FAIL SMTP.MAILFROM=BANK.EXAMPLE; "
     "DMARC=FAIL HEADER.FROM=Bank.Example\r\n",
     SenderAuth::Failed},
    {"blanks around the equals signs and the dot",
     "Authentication-Results: mx.example.net; dmarc = fail header . from = bank.example\r\n", SenderAuth::Failed},
    {"a semicolon inside a comment and a quoted string",
     "Authentication-Results: mx.example.net (spam; checks);\r\n"
     "\tdmarc=fail reason=\"policy; reject\" header.from=bank.example\r\n",
     SenderAuth::Failed},
    {"nested comments",
     "Authentication-Results: mx.example.net; dmarc=pass (a (nested; dmarc=fail) comment) header.from=bank.example\r\n",
     SenderAuth::Passed},
    {"no DMARC result, spf and dkim both fail",
     "Authentication-Results: mx.example.net; spf=fail smtp.mailfrom=bank.example; dkim=fail header.d=bank.example\r\n",
     SenderAuth::Failed},
    {"no DMARC result, only spf fails",
     "Authentication-Results: mx.example.net; spf=fail smtp.mailfrom=bank.example; dkim=pass header.d=bank.example\r\n",
     SenderAuth::Passed},
    {"no DMARC result, one of two signatures passes",
     "Authentication-Results: mx.example.net; spf=fail smtp.mailfrom=bank.example;\r\n"
     " dkim=fail header.d=bank.example; dkim=pass header.d=mailer.example\r\n",
     SenderAuth::Passed},
    {"dmarc=none falls back to spf and dkim",
     "Authentication-Results: mx.example.net; dmarc=none header.from=bank.example; spf=fail; dkim=fail\r\n",
     SenderAuth::Failed},
    {"dmarc for another domain does not count",
     "Authentication-Results: mx.example.net; dmarc=fail header.from=other.example; spf=pass\r\n", SenderAuth::Passed},
    {"dmarc fail without header.from",
     "Authentication-Results: mx.example.net; dmarc=fail\r\n", SenderAuth::Failed},
    {"a forged passing header below the provider's failing one",
     "Authentication-Results: mx.provider.example; dmarc=fail header.from=bank.example\r\n"
     "Received: from evil.example\r\n"
     "Authentication-Results: mx.provider.example; dmarc=pass header.from=bank.example\r\n",
     SenderAuth::Failed},
    {"a forged failing-free header below the provider's passing one",
     "Authentication-Results: mx.provider.example; dmarc=pass header.from=bank.example\r\n"
     "Authentication-Results: mx.provider.example; dmarc=fail header.from=bank.example\r\n",
     SenderAuth::Passed},
    {"the provider found no results", "Authentication-Results: mx.example.net; none\r\n", SenderAuth::Unchecked},
    {"no header at all", "", SenderAuth::Unchecked},
};

using Entries = std::vector<std::string>;

// The braces fill RunLists by position, friends, subjects, enemies, so the order here has to
// follow the order of its members.
RunLists runLists(const Entries& friends, const Entries& subjects = {}, const Entries& enemies = {}) {
  return {EntryMatcher(friends), EntryMatcher(subjects), EntryMatcher(enemies)};
}

// The given headers are put directly in front of the From line, so a non-empty string must end in
// CRLF or its last header would run into From. The empty line at the end closes the header block.
// The size of 2000 keeps the message small enough for the lists to decide; 200000 is the size used
// below for one that is too big.
MailMessage listed(const std::string& headers) {
  MailMessage message;
  readHeaderFields(headers + "From: Bank <service@bank.example>\r\nSubject: Your account\r\n\r\n", message);
  message.size = 2000;
  return message;
}

TEST(SenderCheckTest, TheTopmostHeaderDecidesWhetherAFriendMatchCounts) {
  // The entry matches the From address that listed() gives each case, so the headers are the one
  // thing that varies and the match counts unless the check overturns it.
  const RunLists lists = runLists({"bank.example"});
  for (const HeaderCase& c : kHeaders) {
    const MailMessage message = listed(c.headers);
    const Verdict on = judgeMessage(message, lists, {150, true});
    ASSERT_TRUE(on.senderCheck) << c.name;
    EXPECT_EQ(on.senderCheck->outcome, c.outcome) << c.name << ": " << on.senderCheck->reason;
    EXPECT_EQ(on.spam, c.outcome == SenderAuth::Failed) << c.name;
    // The same message with the check switched off: no senderCheck is recorded at all, and even
    // the failing headers leave the friend's mail alone.
    const Verdict off = judgeMessage(message, lists, {150, false});
    EXPECT_FALSE(off.senderCheck) << c.name;
    EXPECT_FALSE(off.spam) << c.name;
  }
}

TEST(SenderCheckTest, AnInternationalDomainIsOneDomainInEitherSpelling) {
  // xn--bcher-kva is the ASCII form of bücher, so all four rows name one domain, in mixed
  // spellings and letter case. The spf=pass in the header makes a mismatch visible: if the two
  // spellings counted as different domains, the dmarc=fail would be ignored as another domain's
  // result and the outcome would be Passed instead of Failed.
  struct Case {
    const char* from;
    const char* headerFrom;
  } cases[] = {
      {"Bücher <info@xn--bcher-kva.example>", "xn--bcher-kva.example"},
      {"Bücher <info@XN--BCHER-KVA.example>", "xn--bcher-kva.example"},
      {"Bücher <info@bücher.example>", "xn--bcher-kva.example"},
      {"Bücher <info@xn--bcher-kva.example>", "bücher.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " / " + c.headerFrom);
    MailMessage message;
    readHeaderFields(std::string("Authentication-Results: mx.example.net; spf=pass; dmarc=fail header.from=") +
                         c.headerFrom + "\r\nFrom: " + c.from + "\r\n\r\n",
                     message);
    // The entry "@" matches any address, so the friend match does not depend on how the domain is
    // spelled and the comparison with header.from is all that is tested.
    const Verdict verdict = judgeMessage(message, runLists({"@"}), {150, true});
    ASSERT_TRUE(verdict.senderCheck);
    EXPECT_EQ(verdict.senderCheck->outcome, SenderAuth::Failed) << verdict.senderCheck->reason;
  }
}

TEST(SenderCheckTest, OtherRulesStayAsTheyAre) {
  // Fails the check even without header.from, so wherever this message still comes out as wanted
  // below, a rule other than the FriendList must have decided it.
  const MailMessage forged = listed("Authentication-Results: mx.example.net; dmarc=fail\r\n");
  // The subject entry matches "Your account" whatever the letter case, and that match keeps the
  // message although its FriendList match fails the check.
  const RunLists bySubject = runLists({"bank.example"}, {"your account"});
  EXPECT_FALSE(judgeMessage(forged, bySubject, {150, true}).spam);
  MailMessage big = forged;
  // Same failing headers, but over the size limit of 150 passed to judgeMessage: a big message is
  // not spam merely because its friend match does not count.
  big.size = 200000;
  const RunLists friendsOnly = runLists({"bank.example"});
  EXPECT_FALSE(judgeMessage(big, friendsOnly, {150, true}).spam);
  // The sender is on both lists here and the message has no results header, so the check cannot be
  // what makes it spam; the EnemyList entry wins over the friend match.
  const RunLists enemy = runLists({"bank.example"}, {}, {"service@"});
  const Verdict caught = judgeMessage(listed(""), enemy, {150, true});
  EXPECT_TRUE(caught.spam);
  EXPECT_EQ(verdictLogLine(caught, "x"), "");  // the EnemyList decided, not the check
}

TEST(SenderCheckTest, TheLogLineSaysWhy) {
  const RunLists lists = runLists({"bank.example"});
  // Picks cases by position: kHeaders[1] has to stay the dmarc=fail case and kHeaders[0] the
  // dmarc=pass one, or the expected log lines no longer fit.
  const Verdict forged = judgeMessage(listed(kHeaders[1].headers), lists, {150, true});
  EXPECT_EQ(verdictLogLine(forged, "Bank <service@bank.example>"),
            "FriendList match not trusted (dmarc=fail for bank.example): Bank <service@bank.example>");
  const Verdict real = judgeMessage(listed(kHeaders[0].headers), lists, {150, true});
  EXPECT_EQ(verdictLogLine(real, "s"), "FriendList match trusted (dmarc=pass for bank.example): s");
  // With the check off there is nothing to explain, so the line is empty, which stands for no log
  // entry.
  EXPECT_EQ(verdictLogLine(judgeMessage(listed(""), lists, {150, false}), "s"), "");
}

}  // namespace
}  // namespace grelvane
