#include "mail/pop_mailbox.h"

#include "base/settings.h"
#include "mail/mail_client.h"

namespace grelvane {
namespace {

class MailClientMailbox : public PopMailbox {
 public:
  MailClientMailbox(const Settings& settings, int16_t timeoutSeconds)
      : client_(mailClientFor(settings, timeoutSeconds)) {}
  bool logon() override { return client_->popLogon(); }
  std::optional<std::vector<MailMessage>> listMessages() override { return client_->listMessages(1); }
  std::optional<MailMessage> fetchMessage(const std::string& uidl) override { return client_->fetchMessage(uidl); }
  bool deleteMessage(const std::string& uidl) override { return client_->deleteMessage(uidl); }

 private:
  std::unique_ptr<MailClient> client_;
};

}  // namespace

std::unique_ptr<PopMailbox> openPopMailbox(const Settings& settings, int16_t timeoutSeconds) {
  return std::make_unique<MailClientMailbox>(settings, timeoutSeconds);
}

}  // namespace grelvane
