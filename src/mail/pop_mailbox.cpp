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
  std::optional<MailMessage> fetchMessage(const std::string& uidl) override { return client_.fetchMessage(uidl); }
  bool deleteMessage(const std::string& uidl) override { return client_.deleteMessage(uidl); }

 private:
  MailClient client_;
};

}  // namespace

std::unique_ptr<PopMailbox> openPopMailbox(const AppState& state) {
  return std::make_unique<MailClientMailbox>(state);
}

}  // namespace grelvane
