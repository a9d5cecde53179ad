/*
 * Stores spam messages as files in one folder and lists them back for the SpamBox. A message
 * passes through SpamFileDraft: its text is appended, complete() adds the closing line end, and a
 * commit looks for a name that no other text holds. Readers go the other way: they walk the
 * folder, keep the regular files ending in ".txt" and parse just the header block.
 * SpamboxSnapshot::load fixes the row order first and then fills the rows from it, so its two
 * steps share count_ and files_.
 */
#include "mail/spambox.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/ascii_text.h"
#include "mail/array_sort.h"
#include "mail/mail_client.h"
#include "mail/message_date.h"
#include "platform/worker_thread.h"

namespace grelvane {
namespace {

namespace fs = std::filesystem;

// Files are written with this lower-case spelling, while lookups accept the extension in any
// letter case.
constexpr std::string_view kExtension = ".txt";

// Where ".txt" first occurs in the name, in any letter case; npos when nowhere.
std::size_t findExtension(std::string_view name) { return ascii::findIgnoringCase(name, kExtension); }

// The header block of a stored message: the listing shows header fields only, so the body is not read.
std::string readHeaderBlock(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text;
  char chunk[16384];
  // The last, short read ends the loop, but its bytes still count through gcount(). A file that
  // cannot be opened skips the loop and gives an empty text.
  while (file) {
    file.read(chunk, sizeof chunk);
    // The search resumes at the start of the last line read so far, because the blank line that
    // ends the headers may be split between two chunks. It must be taken before the append; with
    // no line end yet, npos + 1 wraps to 0.
    const std::size_t lastLineStart = text.empty() ? 0 : text.rfind('\n', text.size() - 1) + 1;
    text.append(chunk, static_cast<std::size_t>(file.gcount()));
    const std::size_t end = ascii::headerBlockEnd(text, lastLineStart);
    if (end != std::string::npos) return text.substr(0, end);
  }
  // Without an end of the headers the whole text is returned.
  return text;
}

}  // namespace

std::optional<std::string> spamFileName(const std::string& uidl) {
  constexpr std::size_t kLongestUidl = 70;
  // Bytes above 127 fail whether char is signed or not: they are either below "!" or above "~".
  const bool printable = std::all_of(uidl.begin(), uidl.end(), [](char c) { return c >= '!' && c <= '~'; });
  if (uidl.empty() || uidl.size() > kLongestUidl || !printable || uidl == "." || uidl == "..") return std::nullopt;
  if (uidl.find_first_of("/\\") != std::string::npos) return std::nullopt;
  return uidl + std::string(kExtension);
}

SpamFileDraft::SpamFileDraft(const std::string& spamDir, const std::string& uidl)
    : spamDir_(spamDir), uidl_(uidl), draft_(spamDir) {}

// The name is tested first, so a UIDL that names no file gets no closing line end.
bool SpamFileDraft::complete() { return spamFileName(uidl_) && draft_.append("\r\n"); }

std::optional<std::string> SpamFileDraft::commit() { return place(true); }

std::optional<std::string> SpamFileDraft::commitUnsynced() { return place(false); }

std::optional<std::string> SpamFileDraft::place(bool sync) {
  constexpr int kMostCopies = TextTable::kSize;
  // The name test must precede the loop, which joins the UIDL into a path without looking at it
  // again.
  if (!spamFileName(uidl_) || !(sync ? draft_.finish() : draft_.finishUnsynced())) return std::nullopt;
  // With "abc.txt" and "abc-2.txt" both holding other texts, the third turn tries "abc-3.txt". The
  // bound makes the search end.
  for (int copy = 1; copy <= kMostCopies; ++copy) {
    const std::string name = uidl_ + (copy == 1 ? "" : "-" + std::to_string(copy)) + std::string(kExtension);
    const std::string path = spamDir_ + "/" + name;
    if (draft_.placeAsNew(path)) return name;
    // The name could not be taken as new. If the file there holds this very text, the draft
    // replaces it, so storing a message twice adds no second copy; otherwise the next number is
    // tried.
    if (platform::sameFileContent(path, draft_.contentPath())) {
      if (draft_.placeOver(path)) return name;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> writeSpamFile(const std::string& spamDir, const std::string& uidl,
                                         const std::string& wholeText) {
  SpamFileDraft draft(spamDir, uidl);
  draft.append(wholeText);
  if (!draft.complete()) return std::nullopt;
  return draft.commit();
}

bool isSpamFileName(std::string_view fileName) {
  // The length is tested first: for a shorter name the subtraction would wrap around and substr
  // would throw.
  return fileName.size() >= kExtension.size() &&
         ascii::equalsIgnoringCase(fileName.substr(fileName.size() - kExtension.size()), kExtension);
}

std::string spamNameOf(std::string_view fileName) {
  // findExtension gives npos for a name without ".txt"; the minimum then keeps the whole name.
  return std::string(fileName.substr(0, std::min(findExtension(fileName), fileName.size())));
}

std::optional<std::string> spamFileOfName(const std::string& spamDir, std::string_view name) {
  // The length 3 is given because the literal holds a NUL, where a plain C string would end.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return std::nullopt;
  const std::string exact = std::string(name) + std::string(kExtension);
  std::error_code error;
  // The exact name wins at once, so "a" means "a.txt" even when "a.TXT" lies beside it.
  if (fs::is_regular_file(spamDir + "/" + exact, error)) return exact;
  std::optional<std::string> found;
  for (fs::directory_iterator it(spamDir, error), end; !error && it != end; it.increment(error)) {
    std::string fileName = it->path().filename().string();
    if (!it->is_regular_file(error) || !isSpamFileName(fileName) || spamNameOf(fileName) != name) continue;
    if (found) return std::nullopt;  // which of them the row showed is not known
    found = std::move(fileName);
  }
  // After a broken listing even a single match is dropped, since the unread rest could hold a
  // second one.
  return error ? std::nullopt : found;
}

std::optional<std::string> spamFileOfRequest(const std::string& spamDir, const std::string& fileName) {
  const bool holdsPathPart = fileName.find_first_of(std::string("/\\:\0", 4)) != std::string::npos ||
                             fileName.find("..") != std::string::npos;
  if (holdsPathPart || !isSpamFileName(fileName)) return std::nullopt;
  // The request is reduced to its SpamBox name and looked up like any other, so "a.TXT" gives
  // "a.txt" when that file exists.
  return spamFileOfName(spamDir, spamNameOf(fileName));
}

int countSpamFiles(const std::string& spamDir) {
  std::error_code error;
  int count = 0;
  for (fs::directory_iterator it(spamDir, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error) && isSpamFileName(it->path().filename().string())) ++count;
  // A folder that cannot be listed counts as 0, and a walk that breaks off gives the count so far.
  return count;
}

bool SpamboxSnapshot::load(const std::string& spamDir) {
  platform::requireEventLoopThread("SpamboxSnapshot::load");
  if (!listNewestFirst(spamDir)) return false;
  // Needs the count_ and files_ that listNewestFirst has just set; rows past count_ keep their old
  // contents.
  for (int i = 0; i < count_; ++i) describe(i, spamDir);
  return true;
}

// Sorts the files by time in the order of the folder listing, then reverses them: newest first, files of the same
// time in the sort's fixed order reversed. The sort's companion is each file's place in the listing, which moves
// exactly as the names would.
bool SpamboxSnapshot::listNewestFirst(const std::string& spamDir) {
  std::vector<std::string> listed;
  FixedTable<int64_t> times;
  FixedTable<int32_t> places;
  std::error_code error;
  for (fs::directory_iterator it(spamDir, error), end; !error && it != end; it.increment(error)) {
    std::string fileName = it->path().filename().string();
    if (!it->is_regular_file(error) || !isSpamFileName(fileName)) continue;
    const auto n = static_cast<int>(listed.size());
    if (n >= kMaxFiles) return false;
    const auto modified = it->last_write_time(error);
    // One unreadable time fails the whole listing, as the file would have no place in the order.
    if (error) return false;
    // Whole seconds, as file times are shown: files of the same second keep the sort's fixed order.
    times.at(n) = std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count();
    places.at(n) = n;
    listed.push_back(std::move(fileName));
  }
  if (error) return false;
  const auto n = static_cast<int>(listed.size());
  // The members change only from here on, after the last return of false, which keeps the old
  // snapshot whole on failure.
  count_ = static_cast<int16_t>(n);
  quickSortPair(times, places, 0, n - 1);
  files_.resize(listed.size());
  for (int i = 0; i < n; ++i) {
    // Times 10, 30, 20 sort to 10, 20, 30 with places 0, 2, 1; read from the end, the rows show
    // listed files 1, 2, 0.
    files_[static_cast<std::size_t>(i)] = listed[static_cast<std::size_t>(places.at(n - 1 - i))];
    keys_.at(i) = spamNameOf(files_[static_cast<std::size_t>(i)]);
  }
  return true;
}

// The header fields of file i; a file whose text cannot be parsed is shown with its size alone.
void SpamboxSnapshot::describe(int i, const std::string& spamDir) {
  const std::string path = spamDir + "/" + files_.at(static_cast<std::size_t>(i));
  const auto message = MailClient::parseStoredText(readHeaderBlock(path));
  std::error_code error;
  const auto bytes = fs::file_size(path, error);
  senders_.at(i) = message ? message->sender : "";
  senderNames_.at(i) = message ? message->senderName : "";
  dates_.at(i) = message ? formatMessageDate(message->date) : "";
  subjects_.at(i) = message ? message->subject : "";
  // A size that cannot be read is shown as "0".
  sizes_.at(i) = std::to_string(error ? 0 : bytes);
}

std::vector<MailMessage> spamboxHeaders(const std::string& spamDir) {
  std::vector<MailMessage> headers;
  std::error_code error;
  for (fs::directory_iterator it(spamDir, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error) || !isSpamFileName(it->path().filename().string())) continue;
    // An unparsable file still adds an entry, so the result has one per spam file visited.
    headers.push_back(MailClient::parseStoredText(readHeaderBlock(it->path().string())).value_or(MailMessage{}));
  }
  return headers;
}

}  // namespace grelvane
