#include "mail/pop_mailbox.h"

#include "app/app_state.h"
#include "mail/mail_client.h"

namespace grelvane {
namespace {

class MailClientMailbox : public PopMailbox {
 public:
  explicit MailClientMailbox(const AppState& state) {
    client_.popServer = state.settings.POP_SERVER;
    client_.popAccount = state.settings.POP_ACCOUNT;
    client_.popPassword = state.settings.POP_PASSWORD;
    client_.timeout = state.mailTimeout;
  }
  bool logon() override { return client_.popLogon(); }
  std::optional<std::vector<MailMessage>> listMessages() override { return client_.listMessages(1); }
  void planFetches(const std::vector<int>& numbers) override { client_.planFetches(numbers); }
  StreamedFetch fetchNext(const std::function<void(std::string_view)>& take) override {
    return client_.fetchNext(take);
  }
  void markForDeletion(int number) override { client_.markForDeletion(number); }
  PopEnding quit() override { return client_.popQuit(); }
  void drop() override { client_.popDrop(); }

 private:
  MailClient client_;
};

}  // namespace

std::unique_ptr<PopMailbox> openPopMailbox(const AppState& state) {
  return std::make_unique<MailClientMailbox>(state);
}

}  // namespace grelvane
