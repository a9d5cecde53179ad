/*
 * Stands in for a POP3 server, so that code written against PopMailbox can be tested without a
 * network. A test fills a FakeServer with messages and switches and hands its opener() to the code
 * under test; the mailboxes opened that way share that one server by reference. Deletion marks
 * stay in the mailbox until its first quit(), called outright or by the destructor, which copies
 * them to `deleted` if `quitWorks` is set. A session does not change `messages`, so a test reads
 * the outcome from `deleted` or remainingUidls().
 */
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mail/pop_mailbox.h"
#include "platform/user_notice.h"

namespace grelvane::testing {

// A scripted POP3 server for unit tests of one module. Like a real server, deletions marked in a session take
// effect when the session is released.
struct FakeServer {
  std::vector<MailMessage> messages;  // with their whole texts
  bool logonWorks = true;
  bool listingWorks = true;
  bool quitWorks = true;
  std::set<std::string> unfetchable;   // RETR refused
  std::set<std::string> undeletable;   // DELE refused
  std::vector<std::string> deleted;  // committed deletions, in order
  int sessions = 0;

  PopMailboxOpener opener();
  std::vector<std::string> remainingUidls() const;

  // A message with the given headers; the whole text is padded to `size` bytes when that is larger.
  static MailMessage message(const std::string& uidl, const std::string& from, const std::string& subject,
                             int32_t size = 0);
};

class FakeMailbox : public PopMailbox {
 public:
  explicit FakeMailbox(FakeServer& server) : server_(server) { ++server_.sessions; }
  ~FakeMailbox() override { quit(); }
  bool logon() override { return server_.logonWorks; }
  // The listing carries no texts, so a caller gets one only through fetchNext. Numbers are
  // positions counted from 1, the form numbered() takes back.
  std::optional<std::vector<MailMessage>> listMessages() override {
    if (!server_.listingWorks) return std::nullopt;
    std::vector<MailMessage> listing = server_.messages;
    for (std::size_t i = 0; i < listing.size(); ++i) {
      listing[i].wholeText.clear();
      listing[i].number = static_cast<int>(i + 1);
    }
    return listing;
  }
  void planFetches(const std::vector<int>& numbers) override { planned_.assign(numbers.begin(), numbers.end()); }
  // The planned number is used up even when the fetch is refused, so the next call moves on to the
  // next message. With nothing planned, `take` is not called.
  StreamedFetch fetchNext(const std::function<void(std::string_view)>& take) override {
    if (planned_.empty()) return {};
    const MailMessage& message = numbered(planned_.front());
    planned_.erase(planned_.begin());
    if (server_.unfetchable.count(message.uidl)) return {Transfer::Refused, {}};
    take(message.wholeText);
    return {Transfer::Done, message.from};
  }
  void markForDeletion(int number) override {
    const std::string& uidl = numbered(number).uidl;
    if (server_.undeletable.count(uidl)) ++refused_;
    else marked_.push_back(uidl);
  }
  // `ended_` makes the commit happen once at most: after an earlier quit() or a drop(), the
  // destructor's call leaves the server alone.
  PopEnding quit() override {
    if (ended_) return {};
    ended_ = true;
    if (server_.quitWorks) server_.deleted.insert(server_.deleted.end(), marked_.begin(), marked_.end());
    return {server_.quitWorks, refused_};
  }
  void drop() override { ended_ = true; }

 private:
  // at() throws std::out_of_range for a number past the last message, and for 0, which wraps to a
  // huge index.
  const MailMessage& numbered(int number) const { return server_.messages.at(static_cast<std::size_t>(number - 1)); }

  FakeServer& server_;
  std::vector<int> planned_;
  std::vector<std::string> marked_;
  int refused_ = 0;
  bool ended_ = false;
};

inline PopMailboxOpener FakeServer::opener() {
  // The opener captures the server's address, so the server must outlive it and the mailboxes it
  // makes.
  return [this](const Settings&, int16_t) { return std::make_unique<FakeMailbox>(*this); };
}

inline std::vector<std::string> FakeServer::remainingUidls() const {
  std::vector<std::string> remaining;
  const std::set<std::string> gone(deleted.begin(), deleted.end());
  for (const MailMessage& message : messages)
    if (!gone.count(message.uidl)) remaining.push_back(message.uidl);
  return remaining;
}

inline MailMessage FakeServer::message(const std::string& uidl, const std::string& from, const std::string& subject,
                                       int32_t size) {
  MailMessage message;
  message.uidl = uidl;
  message.from = from;
  message.subject = subject;
  message.wholeText = "From: " + from + "\r\nSubject: " + subject + "\r\n\r\nBody of " + uidl + "\r\n";
  // Padding only lengthens. With `size` 10 the text stays whole while message.size still says 10;
  // with 0 it gives the text's real length.
  if (static_cast<std::size_t>(size) > message.wholeText.size())
    message.wholeText += std::string(static_cast<std::size_t>(size) - message.wholeText.size(), 'x');
  message.size = size > 0 ? size : static_cast<int32_t>(message.wholeText.size());
  return message;
}

// Counts beeps instead of sounding them, for the lifetime of the object.
class BeepCounter : public platform::UserNotice {
 public:
  BeepCounter() { platform::setUserNotice(this); }
  // Clears the notice instead of putting an earlier one back, so the lifetimes of two counters
  // must not overlap.
  ~BeepCounter() override { platform::setUserNotice(nullptr); }
  void beep() override { ++beeps; }
  void messageBox(const std::string&, const std::string&) override {}
  int beeps = 0;
};

}  // namespace grelvane::testing
