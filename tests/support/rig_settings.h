#pragma once

#include "base/settings.h"
#include "support/mail_rig.h"

namespace grelvane::testing {

// Settings that reach the rig user's mailbox: POP3 and SMTP with the user's account, the user's own address.
inline void useRigMailbox(Settings& settings, const MailRig& rig, const MailUser& user) {
  settings.EMAIL_ADDRESS = user.address;
  settings.SMTP_SERVER = rig.smtpServer();
  settings.SMTP_USER = user.name;
  settings.SMTP_PASSWORD = user.password;
  settings.POP_SERVER = rig.popServer();
  settings.POP_ACCOUNT = user.name;
  settings.POP_PASSWORD = user.password;
}

}  // namespace grelvane::testing
