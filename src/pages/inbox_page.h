#pragma once

#include <cstdint>
#include <string>

#include "pages/box_page.h"

namespace grelvane {

// The Inbox page from the row `start` asked for (0 after a reload).
std::string inboxPage(BoxPageInput& input, const BoxListing& listing, int16_t start);

}  // namespace grelvane
