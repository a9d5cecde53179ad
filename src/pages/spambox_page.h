#pragma once

#include <cstdint>
#include <string>

#include "pages/box_page.h"

namespace grelvane {

// The SpamBox page from `start` (-1: re-read the spam folder and show the first page).
std::string spamboxPage(BoxPageInput& input, const BoxListing& listing, int16_t start);

}  // namespace grelvane
