/*
 * Estimates how many SpamBox messages a proposed entry would let through and turns that figure
 * into a reason to ask first. The result of entryReach goes to addConfirmationReason together with
 * the same entry.
 */
#include "filter/entry_reach.h"

#include "base/ascii_text.h"
#include "filter/entry_match.h"

namespace grelvane {
namespace {

// Characters, not bytes: a UTF-8 continuation byte does not start one.
std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text)
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

std::optional<EntryReach> entryReach(FilterList list, std::string_view entry, const std::vector<MailMessage>& spam,
                                     const std::vector<std::string>& enemyLines) {
  if (list == FilterList::Enemy) return std::nullopt;
  const EntryMatcher added({std::string(ascii::trimBlanks(entry))});
  const EntryMatcher enemies(enemyLines);
  EntryReach reach{0, spam.size()};
  for (const MailMessage& message : spam) {
    const std::string from = caseFold(message.from);
    // The conditional yields a temporary in both cases, a copy of `from` or the folded Subject,
    // which the reference keeps alive.
    const std::string& matched = list == FilterList::Friend ? from : caseFold(message.subject);
    // The enemy test reads From even when a SubjectList entry is tried.
    if (added.anyMatchIn(matched) && !enemies.anyMatchIn(from)) ++reach.letThrough;
  }
  return reach;
}

std::string addConfirmationReason(std::string_view entry, const std::optional<EntryReach>& reach) {
  if (!reach) return "";
  const std::size_t length = characterCount(ascii::trimBlanks(entry));
  if (length == 0) return "";
  // Exactly half does not ask: 5 of 10 passes, 6 of 10 asks. An empty SpamBox gives 0 > 0, so only
  // the length counts.
  if (reach->letThrough * 2 > reach->spamCount) return "it would let through more than half of the SpamBox";
  if (length < kShortestUnaskedEntry)
    return "it is shorter than " + std::to_string(kShortestUnaskedEntry) + " characters";
  return "";
}

}  // namespace grelvane
