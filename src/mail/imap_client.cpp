#include "mail/imap_client.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "mail/message_parser.h"

namespace grelvane {

ImapClient::ImapClient(int timeoutSeconds, bool plainTextAllowed, std::string folder, std::string junkFolder,
                       bool readOnly)
    : session_(timeoutSeconds, plainTextAllowed),
      folder_(std::move(folder)),
      junkFolder_(std::move(junkFolder)),
      readOnly_(readOnly) {}

ImapClient::~ImapClient() { quit(); }

bool ImapClient::selectFolder(bool loggedOn) {
  selected_ = loggedOn && session_.select(folder_.empty() ? "INBOX" : folder_, readOnly_);
  return selected_;
}

std::string ImapClient::logonProblem() const {
  if (session_.loggedOn() && !selected_)
    return "the folder " + (folder_.empty() ? "INBOX" : folder_) + " cannot be selected";
  return session_.logonProblem();
}

bool ImapClient::logon(const std::string& server, const std::string& account, const std::string& password) {
  return selectFolder(session_.logon(server, account, password));
}

bool ImapClient::logonWithXoauth2(const std::string& server, const std::string& response) {
  return selectFolder(session_.logonWithXoauth2(server, response));
}

// The UIDs and sizes, read once: the numbers of a listing stay fixed for the instance.
bool ImapClient::loadEntries() { return entries_ || listMessages(0); }

// The first listing fixes the numbers; a later one lists the same messages (as far as they are still there) under
// the same numbers.
std::optional<std::vector<MailMessage>> ImapClient::listMessages(int detail) {
  if (!loggedOn()) return std::nullopt;
  std::vector<uint32_t> uids;
  if (entries_) {
    for (const auto& entry : *entries_)
      if (!deleted_.count(entry.uid)) uids.push_back(entry.uid);
  } else if (const auto found = session_.undeletedUids()) {
    uids = *found;
  } else {
    return std::nullopt;
  }
  std::map<uint32_t, MailMessage> byUid;
  const auto keep = [&](const ImapSession::Entry& entry, const std::string& block) {
    MailMessage& message = byUid[entry.uid];
    readHeaderFields(block, message);
    message.size = entry.size;
    message.uidl = uidlOf(entry.uid);
  };
  const bool read = session_.headerBlocks(uids, detail != 0, keep);
  if (!read) return std::nullopt;
  if (!entries_) {
    entries_.emplace();
    for (const auto& [uid, message] : byUid) entries_->push_back({uid, message.size});
  }
  std::vector<MailMessage> messages;
  for (std::size_t i = 0; i < entries_->size(); ++i) {
    const auto found = byUid.find((*entries_)[i].uid);
    if (found == byUid.end()) continue;
    found->second.number = static_cast<int>(i + 1);
    messages.push_back(std::move(found->second));
  }
  return messages;
}

std::optional<std::vector<std::string>> ImapClient::listUidls() {
  if (!loggedOn() || !loadEntries()) return std::nullopt;
  std::vector<std::string> uidls;
  for (const auto& entry : *entries_)
    if (!deleted_.count(entry.uid)) uidls.push_back(uidlOf(entry.uid));
  return uidls;
}

std::string ImapClient::uidlOf(uint32_t uid) const {
  return std::to_string(session_.uidValidity()) + "-" + std::to_string(uid);
}

// Exactly "<UIDVALIDITY>-<UID>" of this folder as it is now: a UIDL of before a UIDVALIDITY change names nothing.
std::optional<ImapSession::Entry> ImapClient::find(const std::string& uidl) {
  if (!loggedOn() || !loadEntries()) return std::nullopt;
  for (const auto& entry : *entries_)
    if (uidlOf(entry.uid) == uidl && !deleted_.count(entry.uid)) return entry;
  return std::nullopt;
}

Transfer ImapClient::retrieve(const ImapSession::Entry& entry, const std::function<void(std::string_view)>& take) {
  session_.planRetrievals({entry});
  return session_.retrieveNext(take);
}

bool ImapClient::deleteMessage(const std::string& uidl) {
  const auto entry = find(uidl);
  if (!entry || session_.remove({entry->uid}, "").refused > 0) return false;
  deleted_.insert(entry->uid);
  return true;
}

const ImapSession::Entry* ImapClient::byNumber(int number) const {
  if (!entries_ || number < 1 || static_cast<std::size_t>(number) > entries_->size()) return nullptr;
  return &(*entries_)[static_cast<std::size_t>(number - 1)];
}

// One FETCH for each number asked, so that the n-th answer always belongs to the n-th number; a number that was
// not listed is asked for by a UID no message has.
void ImapClient::planFetches(const std::vector<int>& numbers) {
  std::vector<ImapSession::Entry> planned;
  for (const int number : numbers) {
    const auto* entry = byNumber(number);
    planned.push_back(entry ? *entry : ImapSession::Entry{UINT32_MAX, 0});
  }
  session_.planRetrievals(planned);
}

Transfer ImapClient::fetchNext(const std::function<void(std::string_view)>& take) {
  return session_.retrieveNext(take);
}

void ImapClient::markForDeletion(int number) {
  if (const auto* entry = byNumber(number)) marked_.push_back(entry->uid);
}

// The marked spam leaves the folder only now, after the caller has made its copies safe.
PopEnding ImapClient::quit() {
  if (ended_) return ending_;
  ended_ = true;
  const ImapSession::Removal removal = session_.remove(marked_, junkFolder_);
  ending_ = {session_.loggedOn(), removal.refused, removal.problem};
  session_.logout();
  return ending_;
}

void ImapClient::drop() {
  ended_ = true;
  session_.drop();
}

}  // namespace grelvane
