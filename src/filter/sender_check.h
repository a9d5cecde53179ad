#pragma once

#include <string>
#include <string_view>

namespace grelvane {

// What the user's own provider reports about the sender, as the topmost Authentication-Results header says.
enum class SenderAuth {
  Unchecked,  // no header, or a header without results: nothing to judge by
  Passed,     // results, none of them a failure that counts
  Failed,     // dmarc=fail for the From domain, or, without a DMARC result, both spf and dkim failed
};

struct SenderCheck {
  SenderAuth outcome = SenderAuth::Unchecked;
  std::string reason;  // short and plain, e.g. "dmarc=fail for bank.example"
};

// Judges the value of the topmost Authentication-Results header (folded or not; empty when the message has none)
// for mail whose From address is in `fromDomain`. Comments, letter case and the order of the results do not
// matter. A DMARC result for another domain and dmarc=none (no policy published) count as no DMARC result.
SenderCheck checkSender(std::string_view authResults, std::string_view fromDomain);

// The domain of a bare address, lower case: "Joe@Bank.Example" gives "bank.example"; empty without an "@".
std::string addressDomain(std::string_view address);

}  // namespace grelvane
