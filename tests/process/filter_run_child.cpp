#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "app/startup.h"
#include "filter/mail_filter.h"
#include "platform/instance_lock.h"

// One filter run with test mode off in a process of its own, so that a test can kill it at any moment. Arguments:
// the program folder, the POP3 server (or "imap:" and the IMAP server), account and password, and the CA
// certificate to trust. Takes the folder's
// instance lock and removes the drafts of a killed run as the program's start does; exits with 2 when another
// instance holds the lock.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 6) return 64;
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(argv[5])));
  QSslConfiguration::setDefaultConfiguration(tls);

  using namespace grelvane;
  platform::InstanceLock lock(argv[1]);
  if (lock.acquire() != platform::InstanceLock::Result::Acquired) return 2;
  const ProgramFolder folder{argv[1]};
  clearKilledInstanceDrafts(folder);
  Settings settings;
  const std::string server = argv[2];
  if (server.starts_with("imap:")) {
    settings.MAIL_PROTOCOL = "IMAP";
    settings.IMAP_SERVER = server.substr(5);
  } else {
    settings.POP_SERVER = server;
  }
  settings.POP_ACCOUNT = argv[3];
  settings.POP_PASSWORD = argv[4];
  settings.TEST_MODE = false;
  EventLog log(folder.logFile());
  mailFilter(FilterRunScope{settings, folder, log, false, 30, readRunListFiles(folder), [] {}, [](const std::string&) {}});
  return 0;
}
