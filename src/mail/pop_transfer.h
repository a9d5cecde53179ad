#pragma once

#include <string>

namespace grelvane {

// How the answer to one RETR or TOP ended. TooLong: the server sent more than the message's LIST size allows, and
// the session was ended.
enum class Transfer { Done, Refused, TooLong, Broken };

// A message streamed from the server: how its transfer ended and, when it was complete, its From text.
struct StreamedFetch {
  Transfer end = Transfer::Broken;
  std::string from;
};

// How a mailbox session ended.
struct PopEnding {
  // POP3: the server said +OK to QUIT; IMAP: the session lasted. The accepted deletions took effect.
  bool quitAccepted = false;
  int refusedDeletions = 0;   // DELE commands answered with -ERR; IMAP: the marked messages not taken out
  std::string problem = {};   // IMAP: why they were not, for the log
  // POP3: the server deletes what a session retrieved (EXPIRE 0) and a retrieved message had to stay, so the
  // session ended without QUIT: nothing was deleted.
  bool keptRetrieved = false;
};

}  // namespace grelvane
