#pragma once

#include <cstdint>
#include <string>

#include "pages/box_page.h"

namespace grelvane {

// The Inbox page from `start` (-1: reload the snapshot and show the first page).
std::string inboxPage(BoxPageInput& input, const BoxListing& listing, int16_t start);

}  // namespace grelvane
