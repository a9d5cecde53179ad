#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mail/spambox.h"
#include "pages/box_page.h"

namespace grelvane {

// The listing of a SpamBox snapshot; `reload` re-reads the spam folder.
BoxListing spamboxListing(SpamboxSnapshot& snapshot, std::function<bool()> reload);

// The SpamBox page from `start` (-1: re-read the spam folder and show the first page).
std::string spamboxPage(BoxPageInput& input, const BoxListing& listing, int16_t start);

}  // namespace grelvane
