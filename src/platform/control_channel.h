#pragma once

#include <string>

namespace grelvane::platform {

// The local socket through which commands reach the instance that runs from a program folder. It lies in a folder
// that only the user may enter, of the user's runtime folder (XDG_RUNTIME_DIR) or else of the program folder, and
// each side checks that the other runs as the same user.

struct ControlAddress {
  std::string socketPath;  // empty when the folder cannot be trusted
  std::string problem;     // why not, for one line
};

// The socket path for the program folder; creates the private folder when missing and refuses one that is a
// symlink, belongs to another user or lets others in.
ControlAddress controlAddress(const std::string& programFolder);

// Whether the process at the other end of a connected local socket runs as this process's user.
bool peerIsSameUser(int socketDescriptor);

// Leaves the socket file to the user alone (0600).
bool makeSocketPrivate(const std::string& socketPath);

struct ControlReply {
  enum class Outcome { Answered, NotRunning, Refused, NoAnswer };
  Outcome outcome = Outcome::NotRunning;
  std::string text;  // the instance's answer, or why there is none
};

// Sends one command line and reads the answer until the instance closes the connection (or the time runs out).
ControlReply askInstance(const std::string& socketPath, const std::string& command, int timeoutMs);

}  // namespace grelvane::platform
