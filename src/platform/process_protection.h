#pragma once

namespace grelvane::platform {

// Protections for a process that holds passwords: whatever it creates is the user's alone (umask 077: folders
// 0700, files 0600), and a crash leaves no core dump with the passwords in it.
void protectProcess();

}  // namespace grelvane::platform
