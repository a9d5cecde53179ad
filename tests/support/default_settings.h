#pragma once

namespace grelvane::testing {

// The settings file that a save of the default settings writes: every key in order, each line ended by CR LF.
inline constexpr const char* kDefaultSettingsFile =
    "EMAIL_ADDRESS=\r\nSMTP_SERVER=\r\nSMTP_USER=\r\nSMTP_PASSWORD=\r\nPOP_SERVER=\r\nPOP_ACCOUNT=\r\n"
    "POP_PASSWORD=\r\nHTTP_PORT_CFG=7000\r\nCHECK_MIN=30\r\nSESSION_MIN=30\r\nMAX_SPAM_SIZE=150\r\n"
    "MAX_LINK_SIZE=150\r\nMESSAGES_PER_PAGE=15\r\nNEW_WINDOW=TRUE\r\nMAX_LINK_SIZE_ON=TRUE\r\n"
    "ACTIVATE_START=FALSE\r\nSTART_MINIMIZED=FALSE\r\nTEST_MODE=TRUE\r\nMESSAGE_SERVER=\r\nALLOW_PLAIN_TEXT=FALSE\r\n"
    "FRIEND_NEEDS_AUTH=FALSE\r\nOAUTH2_PROVIDER=\r\nOAUTH2_CLIENT_ID=\r\nOAUTH2_CLIENT_SECRET=\r\nOAUTH2_SCOPE=\r\n"
    "OAUTH2_AUTHORIZE_URL=\r\nOAUTH2_TOKEN_URL=\r\nOAUTH2_DEVICE_URL=\r\nHTTP_HOSTS=\r\nHTTP_TLS_CERT=\r\nHTTP_TLS_KEY=\r\n"
    "MAIL_PROTOCOL=POP3\r\nIMAP_SERVER=\r\nIMAP_FOLDER=INBOX\r\nIMAP_JUNK_FOLDER=\r\n";

}  // namespace grelvane::testing
