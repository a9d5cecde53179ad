#pragma once

#include <cstdint>
#include <string>

#include "pages/box_page.h"

namespace grelvane {

// The SpamBox page from the row `start` asked for (0 after a re-read of the spam folder).
std::string spamboxPage(BoxPageInput& input, const BoxListing& listing, int16_t start);

}  // namespace grelvane
