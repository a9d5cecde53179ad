/*
 * Lets code written against PopMailbox work through a MailClient. An opener holds the services,
 * builds a client from the settings it is given and wraps it in an adapter that forwards the
 * calls, so the session state stays in the client. The adapter owns that client, and destroying
 * the one destroys the other.
 */
#include "mail/pop_mailbox.h"

#include "base/settings.h"
#include "mail/mail_client.h"

namespace grelvane {

// This default reads the whole listing first, so a failed listing hands nothing to `take`. On
// success the messages are moved out one by one in listing order, and an empty listing still
// returns true.
bool PopMailbox::listMessagesEach(const std::function<void(MailMessage&&)>& take) {
  auto messages = listMessages();
  if (!messages) return false;
  for (MailMessage& message : *messages) take(std::move(message));
  return true;
}

namespace {

class MailClientMailbox : public PopMailbox {
 public:
  explicit MailClientMailbox(std::unique_ptr<MailClient> client) : client_(std::move(client)) {}
  const char* protocol() const override { return client_->mailProtocol(); }
  bool logon() override { return client_->popLogon(); }
  std::optional<std::vector<MailMessage>> listMessages() override { return client_->listMessages(1); }
  bool listMessagesEach(const std::function<void(MailMessage&&)>& take) override {
    return client_->listMessagesEach(take);
  }
  void planFetches(const std::vector<int>& numbers) override { client_->planFetches(numbers); }
  bool fetchesWhileListing() const override { return client_->fetchesWhileListing(); }
  bool listFetchingEach(const std::function<bool(MailMessage&&)>& judge,
                        const std::function<void(int number, const MailClient::FetchRead& read)>& fetched) override {
    return client_->listFetchingEach(judge, fetched);
  }
  StreamedFetch fetchNext(const std::function<void(std::string_view)>& take) override {
    return client_->fetchNext(take);
  }
  void markForDeletion(int number) override { client_->markForDeletion(number); }
  PopEnding quit() override { return client_->popQuit(); }
  void drop() override { client_->popDrop(); }

 private:
  std::unique_ptr<MailClient> client_;
};

}  // namespace

std::unique_ptr<PopMailbox> popMailboxOver(std::unique_ptr<MailClient> client) {
  return std::make_unique<MailClientMailbox>(std::move(client));
}

PopMailboxOpener popMailboxOpener(MailServices services) {
  // The services live in the closure, so the opener can outlast the caller's copy and be called
  // repeatedly; the settings are read at the time of the call.
  return [services = std::move(services)](const Settings& settings, int16_t timeoutSeconds) {
    return popMailboxOver(mailClientFor(settings, timeoutSeconds, services));
  };
}

}  // namespace grelvane
