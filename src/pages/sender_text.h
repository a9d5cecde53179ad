#pragma once

#include <string>
#include <string_view>

// How the box pages name a sender, so that a look-alike domain cannot pass for another.
namespace grelvane {

// A domain as a row shows it: its ASCII form, which is the name it really is ("xn--" labels stay so), and its
// Unicode form to show beside it, only when that differs and the whole name is in one script: mixed-script names
// are how look-alikes are made.
struct DomainForms {
  std::string ascii;    // a domain that is no domain name stays as written
  std::string unicode;  // empty: nothing to show beside
};
DomainForms domainForms(std::string_view domain);

// True when the text's letters all belong to one script; digits, hyphens and dots belong to none.
bool inOneScript(std::string_view text);

// The sender of a row: "Name <address>" with the domain in its ASCII form, or the address alone when the message
// gives no name (or its name is the address); `unicodeDomain` is what to show beside it.
struct SenderText {
  std::string shown;
  std::string unicodeDomain;
  // The shown text with the Unicode form after it, for a tooltip or a search.
  std::string whole() const;
};
SenderText senderText(const std::string& name, const std::string& address);

}  // namespace grelvane
