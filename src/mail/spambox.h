#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_message.h"
#include "mail/snapshot_table.h"
#include "platform/file_draft.h"

namespace grelvane {

// The SpamBox is the folder "spam" of the program folder: one file per spam message, named after the message's
// UIDL with ".txt", holding the message's whole text followed by CR LF.

// The spam file's name for a UIDL; empty when the UIDL cannot safely name a file in the folder. A UIDL names a
// file when it has 1 to 70 characters from "!" to "~" (what a UIDL may hold), is not "." or "..", and holds
// neither "/" nor "\\".
std::optional<std::string> spamFileName(const std::string& uidl);

// The spam file of one message, written as its text arrives and put in place once complete: the text, then
// CR LF. The file is "<UIDL>.txt"; when a file of that name holds another text (a UIDL the server gave out again),
// the older copy stays and the new one becomes "<UIDL>-2.txt" (or -3, ...). A file that holds the same text is
// replaced.
class SpamFileDraft {
 public:
  SpamFileDraft(const std::string& spamDir, const std::string& uidl);
  void append(std::string_view bytes) { draft_.append(bytes); }
  std::size_t size() const { return draft_.size(); }
  // The text is all there: ends it. False when the UIDL names no file or a write failed.
  bool complete();
  // Syncs the completed file and puts it in place. The name used; empty when the file could not be written
  // completely, and then no file of the message is left behind.
  std::optional<std::string> commit();
  // As commit(), without the sync: a run puts each file in place at once and makes them all durable together
  // (platform::FolderSync) before the server lets go of its copies.
  std::optional<std::string> commitUnsynced();

 private:
  std::optional<std::string> place(bool sync);

  std::string spamDir_, uidl_;
  platform::FileDraft draft_;
};

// A whole text as one spam file, through SpamFileDraft.
std::optional<std::string> writeSpamFile(const std::string& spamDir, const std::string& uidl,
                                         const std::string& wholeText);

// A folder entry is a spam file when its name ends in ".txt" in any letter case; its SpamBox name is the part
// before the first ".txt" ("a.txt.txt" and "a.TXT" are both named "a").
bool isSpamFileName(std::string_view fileName);
std::string spamNameOf(std::string_view fileName);
// The spam file that a SpamBox name stands for, as the views, restores and deletes reach it: name + ".txt" when
// that file is there, else the one spam file of that name. Empty when there is none, when several share the
// name, or when the name holds "/", "\\" or a NUL.
std::optional<std::string> spamFileOfName(const std::string& spamDir, std::string_view name);
// The spam file that a file name sent by the browser ("<name>.txt", as the view links and the Not spam buttons
// send it) stands for. Only a file directly inside the folder: a name holding "/", "\\", ":", "..", or a NUL,
// or one without ".txt" at its end, gives none.
std::optional<std::string> spamFileOfRequest(const std::string& spamDir, const std::string& fileName);
int countSpamFiles(const std::string& spamDir);
// The headers (From, sender, Subject, ...) of every spam file in the folder, in no particular order; a file that
// cannot be read gives empty headers. Empty when the folder cannot be listed.
std::vector<MailMessage> spamboxHeaders(const std::string& spamDir);

// A snapshot of the folder, newest file first, keyed by SpamBox name. The program's is AppState::spambox, read and
// changed on the event-loop thread only.
class SpamboxSnapshot : public SnapshotTable {
 public:
  static constexpr int kMaxFiles = TextTable::kSize;

  // Re-reads the folder; false (and the snapshot unchanged) when it cannot be listed or holds more than kMaxFiles
  // spam files. Sender, date, subject and size come from the header block and the size of each file.
  bool load(const std::string& spamDir);

  std::string name(int i) const { return keys_.at(i); }

 private:
  bool listNewestFirst(const std::string& spamDir);
  void describe(int i, const std::string& spamDir);

  std::vector<std::string> files_;  // the file names of the last listing, newest first
};

}  // namespace grelvane
