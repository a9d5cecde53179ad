/*
 * Checks how a mail domain and a sender are written out for display. domainForms gives a domain's
 * ASCII form and, where one may be read beside it, a Unicode form; senderText builds a short and a
 * whole text from a name and an address. Both tests walk a table in which one row holds an input
 * and its expected texts, so a new rule is covered by adding a row.
 */
#include <gtest/gtest.h>

#include <string>

#include "pages/sender_text.h"

namespace grelvane {
namespace {

TEST(SenderText, DomainsShowTheirAsciiFormAndTheUnicodeFormOnlyInOneScript) {
  // An empty unicode means the ASCII form stands alone, as for a name that is plain ASCII, cannot
  // be decoded or mixes scripts.
  struct Case {
    const char* written;
    const char* ascii;
    const char* unicode;
  } cases[] = {
      {"example.com", "example.com", ""},
      {"Example.COM", "Example.COM", ""},  // plain ASCII stays as written
      // Punycode in.
      {"xn--bcher-kva.example", "xn--bcher-kva.example", "bücher.example"},
      {"XN--BCHER-KVA.EXAMPLE", "XN--BCHER-KVA.EXAMPLE", "bücher.example"},
      {"xn--e1afmkfd.xn--p1ai", "xn--e1afmkfd.xn--p1ai", "пример.рф"},
      {"xn--80ak6aa92e.com", "xn--80ak6aa92e.com", ""},  // Cyrillic look-alike under a Latin name
      {"xn--zzzzzzzzz.com", "xn--zzzzzzzzz.com", ""},    // no valid encoding: nothing to read beside it
      // Unicode in.
      {"bücher.example", "xn--bcher-kva.example", "bücher.example"},
      {"аррӏе.com", "xn--80ak6aa92e.com", ""},
      {"пример.рф", "xn--e1afmkfd.xn--p1ai", "пример.рф"},
      {"päypal-secure.com", "xn--pypal-secure-gcb.com", "päypal-secure.com"},
      {"pаypal.com", "xn--pypal-4ve.com", ""},  // one Cyrillic letter among Latin ones
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const DomainForms forms = domainForms(c.written);
    EXPECT_EQ(forms.ascii, c.ascii);
    EXPECT_EQ(forms.unicode, c.unicode);
  }
}

TEST(SenderText, NameAndAddressWithTheDomainAsTheListShowsIt) {
  // shown carries the domain in ASCII; whole adds the Unicode form in brackets only where there is
  // one to show. So the Bücher row ends in (bücher.example), while both Apple rows end after the
  // xn-- spelling, whichever way the domain was given.
  struct Case {
    const char* name;
    const char* address;
    const char* shown;
    const char* whole;
  } cases[] = {
      {"Ann Lee", "ann@example.org", "Ann Lee <ann@example.org>", "Ann Lee <ann@example.org>"},
      {"", "ann@example.org", "ann@example.org", "ann@example.org"},
      {"  ", "ann@example.org", "ann@example.org", "ann@example.org"},
      {"ANN@example.org", "ann@example.org", "ann@example.org", "ann@example.org"},  // the name adds nothing
      {"support@bank.example", "x@evil.example", "support@bank.example <x@evil.example>",
       "support@bank.example <x@evil.example>"},
      {"Apple", "joe@xn--80ak6aa92e.com", "Apple <joe@xn--80ak6aa92e.com>", "Apple <joe@xn--80ak6aa92e.com>"},
      {"Apple", "joe@аррӏе.com", "Apple <joe@xn--80ak6aa92e.com>", "Apple <joe@xn--80ak6aa92e.com>"},
      {"Bücher", "info@xn--bcher-kva.example", "Bücher <info@xn--bcher-kva.example>",
       "Bücher <info@xn--bcher-kva.example> (bücher.example)"},
      {"", "Undisclosed", "Undisclosed", "Undisclosed"},  // a From text without an address
  };
  for (const Case& c : cases) {
    // The trace joins both inputs because several rows share a name or an address.
    SCOPED_TRACE(std::string(c.name) + " / " + c.address);
    const SenderText text = senderText(c.name, c.address);
    EXPECT_EQ(text.shown, c.shown);
    EXPECT_EQ(text.whole(), c.whole);
  }
}

}  // namespace
}  // namespace grelvane
