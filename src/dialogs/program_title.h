#pragma once

namespace grelvane {

// The caption of the dialogs' message boxes.
inline constexpr const char* kProgramTitle = "Grelvane";

}  // namespace grelvane
