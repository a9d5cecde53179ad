#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mail/imap_session.h"
#include "mail/mail_message.h"
#include "mail/pop_transfer.h"

namespace grelvane {

// The mailbox operations of MailClient over IMAP, on one folder: the messages not marked \Deleted in UID order,
// each named by the UIDL "<UIDVALIDITY>-<UID>" and numbered by its place in the listing (1, 2, ...), which stays
// fixed for the instance. Deletions asked for by the user take effect at once; the spam that a run marks leaves
// the folder when the run ends it with quit(): moved to the junk folder when there is one, else removed. Runs on
// a worker thread, as the session does.
class ImapClient {
 public:
  // `readOnly`: the folder is EXAMINEd, for a session that only watches it.
  ImapClient(int timeoutSeconds, bool plainTextAllowed, std::string folder, std::string junkFolder,
             bool readOnly = false);
  ~ImapClient();  // quit() unless it ran

  // The log-on and the SELECT of the folder.
  bool logon(const std::string& server, const std::string& account, const std::string& password);
  bool logonWithXoauth2(const std::string& server, const std::string& response);
  bool loggedOn() const { return selected_ && session_.loggedOn(); }
  const ImapSession& session() const { return session_; }
  ImapSession& session() { return session_; }
  // The session's log-on problem, or that the folder could not be selected.
  std::string logonProblem() const;

  // As MailClient's: `detail` 0 leaves the header fields out.
  std::optional<std::vector<MailMessage>> listMessages(int detail);
  std::optional<std::vector<std::string>> listUidls();
  // The listed message of the UIDL, with its size; none for another folder's UIDVALIDITY or a UID not listed.
  std::optional<ImapSession::Entry> find(const std::string& uidl);
  std::string uidlOf(uint32_t uid) const;
  Transfer retrieve(const ImapSession::Entry& entry, const std::function<void(std::string_view)>& take);
  // UID STORE \Deleted and UID EXPUNGE of exactly that message.
  bool deleteMessage(const std::string& uidl);

  // The run's transfers, by listed number, as MailClient's planFetches, fetchNext and markForDeletion.
  void planFetches(const std::vector<int>& numbers);
  Transfer fetchNext(const std::function<void(std::string_view)>& take);
  void markForDeletion(int number);
  // Takes the marked messages out of the folder, then logs out.
  PopEnding quit();
  void drop();

 private:
  bool selectFolder(bool loggedOn);
  bool loadEntries();
  const ImapSession::Entry* byNumber(int number) const;

  ImapSession session_;
  std::string folder_, junkFolder_;
  std::optional<std::vector<ImapSession::Entry>> entries_;
  std::set<uint32_t> deleted_;  // by deleteMessage: out of the listings, under the numbers they had
  std::vector<uint32_t> marked_;
  bool readOnly_;
  bool selected_ = false;
  bool ended_ = false;
  PopEnding ending_;
};

}  // namespace grelvane
