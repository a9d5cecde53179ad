/*
 * Drives an already running Dovecot and Postfix from a test and reads back what they hold.
 * MailRig::fromEnvironment() turns the variables of the rig's env file into hosts, ports and
 * paths, on which the other helpers build. Users come from the rig's script, mail is written into
 * the maildirs on disk, and UID lists, message texts and folder counts come from POP3 and IMAP
 * sessions that open and close within one call. The fixture at the end fixes the order for a test:
 * find the rig, trust its CA, then make a user.
 */
#include "support/mail_rig.h"

#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/spawned_command.h"

namespace grelvane::testing {
namespace {

constexpr uid_t kMailUid = 65534;  // the owner of the rig's maildirs
constexpr int kWaitMs = 10000;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// O_EXCL makes a name that is already taken an error instead of overwriting a delivered message.
// Mode 0600 leaves the file to its owner alone, so it is then handed to kMailUid, which takes root
// when the test runs as another user.
void writeFileAs(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  // A short write counts as a failure just like -1. Both results are kept until the file is
  // closed, so that a throw leaks no descriptor.
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  const bool owned = ::fchown(fd, kMailUid, kMailUid) == 0;
  ::close(fd);
  if (!written || !owned) throw std::runtime_error("cannot write " + path);
}

// A POP3 session of the rig's own over plain TCP, independent of the client under test.
class RawPop3 {
 public:
  // The greeting has to be read before USER goes out, or it would be taken for the answer to USER
  // and the later answers would be off by one. A refused step throws with the server's own words.
  RawPop3(const std::string& host, int port, const MailUser& user) {
    socket_.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    if (!socket_.waitForConnected(kWaitMs)) throw std::runtime_error("rig POP3 server does not answer");
    expectOk(readLine(), "greeting");
    expectOk(command("USER " + user.name), "USER");
    expectOk(command("PASS " + user.password), "PASS");
  }
  // QUIT ends the session in order, so that the server releases the mailbox for the next log-on.
  // The answer is waited for but not checked, and a silent server costs no more than the two
  // time-outs.
  ~RawPop3() {
    if (socket_.state() == QAbstractSocket::ConnectedState) {
      socket_.write("QUIT\r\n");
      socket_.waitForBytesWritten(kWaitMs);
      socket_.waitForReadyRead(kWaitMs);
    }
  }

  std::string command(const std::string& text) {
    socket_.write(QByteArray::fromStdString(text + "\r\n"));
    return readLine();
  }

  // The lines of a multi-line answer, dot-unstuffed, each with its CR LF.
  std::vector<std::string> multiLine(const std::string& text) {
    expectOk(command(text), text);
    std::vector<std::string> lines;
    // The end mark is tested before unstuffing. A message line that is a single dot arrives as two
    // dots, so it does not end the loop and is stored as one dot with its CR LF.
    for (std::string line = readLine(); line != ".\r\n"; line = readLine())
      lines.push_back(line.rfind("..", 0) == 0 ? line.substr(1) : line);
    return lines;
  }

 private:
  std::string readLine() {
    // A line may arrive in pieces, so this waits until a line feed is in the buffer; the time-out
    // starts anew with each piece. The result keeps its CR LF, which the test for the end mark in
    // multiLine() counts on.
    while (!socket_.canReadLine())
      if (!socket_.waitForReadyRead(kWaitMs)) throw std::runtime_error("rig POP3 server stopped answering");
    return socket_.readLine().toStdString();
  }
  static void expectOk(const std::string& answer, const std::string& what) {
    if (answer.rfind("+OK", 0) != 0) throw std::runtime_error("rig POP3 " + what + ": " + answer);
  }

  QTcpSocket socket_;
};

// An IMAP session of the rig's own over plain TCP, logged on and ready for commands.
class RawImap {
 public:
  // Name and password go out as quoted strings just as they stand, so neither may hold a double
  // quote or a backslash. The greeting is read and dropped first, and a refused LOGIN throws from
  // command().
  RawImap(const std::string& host, int port, const MailUser& user) {
    socket_.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    if (!socket_.waitForConnected(kWaitMs)) throw std::runtime_error("rig IMAP server does not answer");
    readLine();
    command("LOGIN \"" + user.name + "\" \"" + user.password + "\"");
  }
  ~RawImap() {
    if (socket_.state() != QAbstractSocket::ConnectedState) return;
    // The tag z cannot clash with those of command(), which are r1, r2 and so on.
    socket_.write("z LOGOUT\r\n");
    socket_.waitForBytesWritten(kWaitMs);
    socket_.waitForReadyRead(kWaitMs);
  }

  // The untagged lines of the answer; throws unless the command ends with OK.
  std::vector<std::string> command(const std::string& text) {
    const std::string tag = "r" + std::to_string(++tags_);
    socket_.write(QByteArray::fromStdString(tag + " " + text + "\r\n"));
    std::vector<std::string> lines;
    for (std::string line = readLine();; line = readLine()) {
      // With the tag r3, "* SEARCH 1 2" is collected and "r3 OK done" ends the loop, while "r3 NO"
      // or "r3 BAD" throws. The space is part of the comparison, so that r1 does not match a line
      // that begins with r10.
      if (line.rfind(tag + " ", 0) != 0) {
        lines.push_back(line);
        continue;
      }
      if (line.rfind(tag + " OK", 0) != 0) throw std::runtime_error("rig IMAP " + text + ": " + line);
      return lines;
    }
  }

 private:
  std::string readLine() {
    while (!socket_.canReadLine())
      if (!socket_.waitForReadyRead(kWaitMs)) throw std::runtime_error("rig IMAP server stopped answering");
    return socket_.readLine().toStdString();
  }

  QTcpSocket socket_;
  int tags_ = 0;
};

// Reading by white space drops the CR LF along with the message number, so the UIDL can be
// compared as it is.
std::string uidlOf(const std::string& line) {  // "1 00000001abcdef\r\n"
  std::istringstream fields(line);
  std::string number, uidl;
  fields >> number >> uidl;
  return uidl;
}

}  // namespace

// Splits at the first equals sign, so "export A=b=c" gives A the value "b=c". Quotes stay part of
// the value, a line without an equals sign is skipped, and the last of several lines with one name
// wins.
std::map<std::string, std::string> readEnvFile(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("export ", 0) == 0) line.erase(0, 7);
    const auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::optional<MailRig> MailRig::fromEnvironment(std::string* problem) {
  auto why = [&](const std::string& text) {
    if (problem) *problem = text;
    return std::nullopt;
  };
  const std::string folder = environment("GRELVANE_RIG");
  if (folder.empty()) return why("GRELVANE_RIG is not set: start the mail servers with tests/rig/mail-rig.sh start");
  // Not const, because operator[] adds a missing name with an empty value. The check further down
  // relies on that to notice an incomplete file.
  auto env = readEnvFile(folder + "/env");
  if (env.empty()) return why("no rig running in " + folder + " (no env file)");
  MailRig rig;
  rig.folder_ = folder;
  rig.host_ = env["GRELVANE_RIG_HOST"];
  rig.tlsHost_ = env["GRELVANE_RIG_TLS_HOST"];
  rig.caPath_ = env["GRELVANE_RIG_CA"];
  rig.script_ = env["GRELVANE_RIG_SCRIPT"];
  rig.domain_ = env["GRELVANE_RIG_DOMAIN"];
  rig.mailRoot_ = env["GRELVANE_RIG_MAIL"];
  // atoi gives 0 for an empty text, so a port that the file does not name fails the check below.
  rig.popPort_ = std::atoi(env["GRELVANE_RIG_POP3_PORT"].c_str());
  rig.smtpPort_ = std::atoi(env["GRELVANE_RIG_SMTP_PORT"].c_str());
  rig.strictSmtpPort_ = std::atoi(env["GRELVANE_RIG_STRICT_SMTP_PORT"].c_str());
  rig.imapPort_ = std::atoi(env["GRELVANE_RIG_IMAP_PORT"].c_str());
  rig.imapNoMoveHost_ = env["GRELVANE_RIG_IMAP_NOMOVE_HOST"];
  rig.imapNoUidplusHost_ = env["GRELVANE_RIG_IMAP_NOUIDPLUS_HOST"];
  if (rig.popPort_ == 0 || rig.smtpPort_ == 0 || rig.strictSmtpPort_ == 0 || rig.tlsHost_.empty() ||
      rig.imapPort_ == 0 || rig.imapNoMoveHost_.empty() || rig.imapNoUidplusHost_.empty())
    return why("the env file of " + folder + " lacks the ports");
  return rig;
}

bool MailRig::required() { return environment("GRELVANE_REQUIRE_RIG") == "1"; }

std::string MailRig::popServer() const { return host_ + ":" + std::to_string(popPort_); }
std::string MailRig::popsServer() const { return tlsHost_ + ":995"; }
std::string MailRig::smtpServer() const { return host_ + ":" + std::to_string(smtpPort_); }
std::string MailRig::smtpsServer() const { return tlsHost_ + ":465"; }
std::string MailRig::strictSmtpServer() const { return host_ + ":" + std::to_string(strictSmtpPort_); }
std::string MailRig::imapServer() const { return host_ + ":" + std::to_string(imapPort_); }
std::string MailRig::imapsServer() const { return tlsHost_ + ":993"; }
std::string MailRig::imapServerWithoutMove() const { return imapNoMoveHost_ + ":" + std::to_string(imapPort_); }
std::string MailRig::imapServerWithoutUidplus() const {
  return imapNoUidplusHost_ + ":" + std::to_string(imapPort_);
}

// The commands share one session, so a SELECT holds for those after it. The lines are joined
// without a mark of which command they answer. When one command throws, the effects of those
// before it remain.
std::vector<std::string> MailRig::imapCommands(const MailUser& user, const std::vector<std::string>& commands) const {
  RawImap session(host_, imapPort_, user);
  std::vector<std::string> lines;
  for (const std::string& text : commands) {
    const auto answer = session.command(text);
    lines.insert(lines.end(), answer.begin(), answer.end());
  }
  return lines;
}

std::size_t MailRig::folderMessageCount(const MailUser& user, const std::string& folder) const {
  for (const std::string& line : imapCommands(user, {"STATUS \"" + folder + "\" (MESSAGES)"})) {
    // The 10 below is the length of the searched text. From "* STATUS "INBOX" (MESSAGES 3)" atol
    // reads "3)" and stops at the bracket, giving 3. A folder that the server refuses has already
    // thrown in command().
    const std::size_t at = line.find("(MESSAGES ");
    if (at != std::string::npos) return static_cast<std::size_t>(std::atol(line.c_str() + at + 10));
  }
  throw std::runtime_error("rig IMAP STATUS names no message count");
}

void MailRig::trustCertificate(bool trusted) const {
  // Taken once, at the first call in the process, so switching trust off returns to that state and
  // repeated calls do not pile up certificates. Changes made elsewhere to the default
  // configuration after that are overwritten. Sockets that already exist keep their configuration.
  static const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  QSslConfiguration configuration = original;
  if (trusted) {
    const auto certificates = QSslCertificate::fromPath(QString::fromStdString(caPath_));
    if (certificates.isEmpty()) throw std::runtime_error("cannot read the rig's CA " + caPath_);
    configuration.addCaCertificates(certificates);
  }
  QSslConfiguration::setDefaultConfiguration(configuration);
}

MailUser MailRig::createUser(const std::string& password) const {
  static std::atomic<int> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    MailUser user;
    // Process 4711 makes t4711x0, t4711x1 and so on: the process id keeps programs running side by
    // side apart, the atomic counter keeps threads apart.
    user.name = "t" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
    user.password = password.empty() ? user.name + "-pw" : password;
    user.address = user.name + "@" + domain_;
    const CommandOutcome added = runCommand({script_, "add-user", user.name, user.password});
    if (added.exitCode == 0) return user;
    // Exit code 3 is the one failure that leads to another try, with the next number. Any other
    // code throws at once, so a broken rig is not asked a hundred times.
    if (added.exitCode != 3) throw std::runtime_error("mail-rig.sh add-user failed: " + added.errorOutput);
  }
  throw std::runtime_error("no free user name");
}

MailUser MailRig::defaultUser() const { return {"alice", "alice-pw", "alice@" + domain_}; }

// Works on the files behind the server's back, which is why no session may be open. Mail in
// folders below the maildir other than new, cur and tmp stays.
void MailRig::resetMailbox(const MailUser& user) const {
  const QString maildir = QString::fromStdString(mailRoot_ + "/" + user.name + "/Maildir");
  for (const char* sub : {"new", "cur", "tmp"}) {
    QDir folder(maildir + "/" + sub);
    for (const QString& name : folder.entryList(QDir::Files)) folder.remove(name);
  }
  // Dovecot's index and UID list go too, so the box starts over as if new.
  QDir box(maildir);
  for (const QString& name : box.entryList({"dovecot*"}, QDir::Files)) box.remove(name);
}

void MailRig::deliver(const MailUser& user, const std::vector<std::string>& messages) const {
  // Shared by all calls in the process, so two deliveries within the same second still get
  // different names.
  static std::atomic<long> sequence{0};
  const std::string maildir = mailRoot_ + "/" + user.name + "/Maildir";
  const std::string stamp = std::to_string(std::time(nullptr));
  for (const std::string& text : messages) {
    // The W size counts one more byte for each line feed without a CR. For "a\nb\r\n" that is one,
    // giving S=5 and W=6.
    std::size_t bareLineFeeds = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++bareLineFeeds;
    char unique[64];
    // The zeros in front make the order by name the order of delivery: number 9 sorts before
    // number 10, which it would not do unpadded.
    std::snprintf(unique, sizeof unique, "%s.%012ld_%d.rig", stamp.c_str(), sequence++, ::getpid());
    // Dovecot takes the sizes from the name (S= on disk, W= with CR LF line ends) and sorts new mail by name.
    const std::string name = std::string(unique) + ",S=" + std::to_string(text.size()) +
                             ",W=" + std::to_string(text.size() + bareLineFeeds);
    // The file is completed in tmp and then renamed into new, so the server never finds a
    // half-written message there.
    writeFileAs(maildir + "/tmp/" + name, text);
    if (std::rename((maildir + "/tmp/" + name).c_str(), (maildir + "/new/" + name).c_str()) != 0)
      throw std::runtime_error("cannot deliver into " + maildir);
  }
}

std::vector<std::string> MailRig::serverUidls(const MailUser& user) const {
  RawPop3 session(host_, popPort_, user);
  std::vector<std::string> uidls;
  for (const std::string& line : session.multiLine("UIDL")) uidls.push_back(uidlOf(line));
  return uidls;
}

std::vector<ServerMessage> MailRig::serverMessages(const MailUser& user) const {
  RawPop3 session(host_, popPort_, user);
  std::vector<ServerMessage> messages;
  // Message numbers hold for one session, so UIDL and RETR run in the same one. The list is read
  // to its end before the first RETR goes out. The line "2 00ab" leads to "RETR 2".
  for (const std::string& line : session.multiLine("UIDL")) {
    std::string text;
    for (const std::string& messageLine : session.multiLine("RETR " + line.substr(0, line.find(' '))))
      text += messageLine;
    messages.push_back({uidlOf(line), text});
  }
  return messages;
}

// Reads the disk without logging on, so looking does not make the server move mail from new to
// cur. Names are sorted within each folder, and those in new come before those in cur.
std::vector<std::string> MailRig::deliveredFiles(const MailUser& user) const {
  const QString maildir = QString::fromStdString(mailRoot_ + "/" + user.name + "/Maildir");
  std::vector<std::string> files;
  for (const char* sub : {"new", "cur"}) {
    const QDir folder(maildir + "/" + sub);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
      QFile file(folder.filePath(name));
      if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + file.fileName().toStdString());
      files.push_back(file.readAll().toStdString());
    }
  }
  return files;
}

bool MailRig::waitForMessageCount(const MailUser& user, std::size_t count, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  // A POP3 session keeps the message list it had at log-on, so each round opens a new one. The
  // count must match exactly: with more messages than asked for, this waits on until the time-out.
  // The server is asked at least once, even with a time-out of 0.
  while (serverUidls(user).size() != count) {
    if (clock.elapsed() > timeoutMs) return false;
    QThread::msleep(30);
  }
  return true;
}

bool MailRig::sendMail(const std::string& from, const std::string& to, const std::string& text) const {
  // Checked apart, so that a missing program throws and is not mistaken for mail that the server
  // refused. The dash after --data below lets swaks take the message from its standard input.
  if (QStandardPaths::findExecutable("swaks").isEmpty()) throw std::runtime_error("swaks is missing");
  return runCommand({"swaks", "--silent", "2", "--server", smtpServer(), "--from", from, "--to", to, "--data", "-"},
                    text)
             .exitCode == 0;
}

// The header texts go in unescaped, so a test can pass encoded words, but a line feed in them
// would begin a new header line. The date is fixed and the Message-ID comes from rand().
std::string MailRig::messageText(const std::string& from, const std::string& subject, const std::string& body) {
  return "From: " + from + "\nTo: someone@test.local\nSubject: " + subject +
         "\nDate: Sat, 31 Jan 2004 21:05:00 +0000\nMessage-ID: <" + std::to_string(std::rand()) +
         "@rig.test>\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n" + body;
}

// "a\nb\r\n" becomes "a\r\nb\r\n". Line ends that already have their CR are left alone, so a
// second pass changes nothing.
std::string MailRig::withCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 20);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// FAIL and GTEST_SKIP both return from here with rig_ still empty, and GoogleTest then leaves out
// the test body, so rig() is not used without a rig. An overriding SetUp() has to check for both
// outcomes itself after calling this one.
void MailRigTest::SetUp() {
  std::string problem;
  rig_ = MailRig::fromEnvironment(&problem);
  if (!rig_) {
    if (MailRig::required()) FAIL() << problem;
    GTEST_SKIP() << problem;
  }
  rig_->trustCertificate();
  user = rig_->createUser();
}

}  // namespace grelvane::testing
