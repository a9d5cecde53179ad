#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mail/inbox.h"
#include "pages/box_page.h"

namespace grelvane {

// The listing of an Inbox snapshot; `reload` refreshes it from the server.
BoxListing inboxListing(InboxSnapshot& snapshot, std::function<bool()> reload);

// The Inbox page from `start` (-1: reload the snapshot and show the first page).
std::string inboxPage(BoxPageInput& input, const BoxListing& listing, int16_t start);

}  // namespace grelvane
