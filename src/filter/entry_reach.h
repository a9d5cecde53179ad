#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filter/filter_lists.h"
#include "mail/mail_message.h"

namespace grelvane {

// What a new entry of a list that lets mail through would do to the SpamBox: how many of its messages the next
// filter run would let through for it (a match the EnemyList does not override), out of how many.
struct EntryReach {
  std::size_t letThrough = 0;
  std::size_t spamCount = 0;
};

// A FriendList entry is matched against each message's From text, a SubjectList entry against its Subject, both
// by the filter's own matcher; `enemyLines` are the EnemyList's lines as stored. None for the EnemyList, whose
// entries let nothing through.
std::optional<EntryReach> entryReach(FilterList list, std::string_view entry, const std::vector<MailMessage>& spam,
                                     const std::vector<std::string>& enemyLines);

// An entry of fewer characters than this is asked about before it is added, whatever it matches.
constexpr std::size_t kShortestUnaskedEntry = 4;

// Why adding the entry asks first: it would let through more than half of the SpamBox, or it is shorter than
// kShortestUnaskedEntry characters (trimmed). Empty when the add goes ahead without asking; always empty without a
// reach (the EnemyList).
std::string addConfirmationReason(std::string_view entry, const std::optional<EntryReach>& reach);

}  // namespace grelvane
