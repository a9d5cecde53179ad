#pragma once

#include <string>
#include <vector>

#include "base/form_field.h"
#include "filter/shown_rows.h"
#include "filter/spam_restore.h"

namespace grelvane {

enum class Box { Inbox, Spambox };

// The batch of a submitted box page: box by box, in the order sent, an "R" box restores the row's spam file
// (whichever box page was sent) and a "D" box deletes the row's message, from the server for the Inbox (all on one
// log-on; the deletions take effect when the batch ends) or its spam file for the SpamBox. The form and `rows`
// are the batch's own copies, the rows taken when the request came in: pages built during the batch's yields
// change the program's tables, not what a box acts on. Yields before each box.
void deleteRestore(Box box, std::vector<FormField> form, ShownRows rows, const BatchContext& context);

// The two batch routes with their pauses, which hold up the whole program: the SpamBox batch waits 2 s, then
// 1.5 s and lets events run once (a request arrives whole, so no more form data can come); the Inbox batch waits
// 5 s. Each copies the form and the rows before anything else runs.
void spamboxBatchRoute(std::vector<FormField> form, const ShownRows& spamboxRows, const BatchContext& context);
void inboxBatchRoute(std::vector<FormField> form, const ShownRows& inboxRows, const BatchContext& context);

}  // namespace grelvane
