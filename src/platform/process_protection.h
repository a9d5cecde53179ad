#pragma once

namespace grelvane::platform {

// Protections for a process that holds passwords: whatever it creates is the user's alone (umask 077: folders
// 0700, files 0600), and it leaves no core dump, nor lets another process of the user read its memory.
void protectProcess();

}  // namespace grelvane::platform
