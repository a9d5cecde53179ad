// Header listing of a Dovecot mailbox: this client pipelined and one command at a time, and Debian's
// `mailfilter` in test mode as an outside baseline, on plain loopback and through a delaying TCP proxy of our own
// (10 ms each way, about 21 ms round trip). Needs the mail rig: run bench/run-mail-bench.sh.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "mail/mail_client.h"
#include "delay_proxy.h"
#include "support/mail_rig.h"

using grelvane::MailClient;
using grelvane::bench::DelayProxy;
using grelvane::testing::MailRig;
using grelvane::testing::MailUser;
using Clock = std::chrono::steady_clock;

namespace {

// Times whole POP3 sessions and prints them as a table, ratios and a closing line. The main
// function fills two mailboxes once, puts a delaying proxy in front of the same server and builds
// six rows, whose order the later lines rely on because they pick rows by index. A listing that
// fails or comes up short throws, which ends the benchmark with exit code 1, while a missing
// mailfilter only leaves its rows without a time.
constexpr std::size_t kBigMailbox = 10000;
// For the slow clients behind the proxy: with at least one round trip of about 21 ms per message,
// 1,000 messages take some 21 s, where 10,000 would take 210 s.
constexpr std::size_t kSmallMailbox = 1000;
constexpr auto kOneWayDelay = std::chrono::milliseconds(10);

// ---- the listings ----

std::string sampleMessage(std::size_t i) {
  // The index goes into the sender, the Received id, the subject and the Message-ID, so no two
  // messages of a mailbox are alike.
  std::string text =
      "Return-Path: <sender" + std::to_string(i) + "@example.com>\n"
      "Received: from mx.example.com (mx.example.com [192.0.2.1]) by mail.test.local with ESMTP id " +
      std::to_string(100000 + i) + "; Sat, 31 Jan 2004 21:05:00 +0000\n" +
      "From: =?utf-8?q?Sender_N=C2=B0" + std::to_string(i) + "?= <sender" + std::to_string(i) + "@example.com>\n" +
      "To: someone@test.local\nSubject: Offer number " + std::to_string(i) +
      "\nDate: Sat, 31 Jan 2004 21:05:00 +0000\nMessage-ID: <" + std::to_string(i) + ".bench@example.com>\n" +
      "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n";
  while (text.size() < 2000) text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\n";
  // Padding is added in whole lines of 73 bytes until 2000 is reached, so a text ends up between
  // 2000 and 2072 bytes long.
  return text;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One whole session: connect, STLS, log on, UIDL, LIST, TOP n 0 for every message, QUIT.
double clientListing(const std::string& server, const MailUser& user, bool pipelined, std::size_t expected) {
  const auto start = Clock::now();
  {
    // The inner block destroys the client before the clock is read, so whatever its destructor
    // does to end the session counts in the time.
    MailClient client;
    client.popServer = server;
    client.popAccount = user.name;
    client.popPassword = user.password;
    client.popPipelining = pipelined;
    if (!client.popLogon()) throw std::runtime_error("log-on failed on " + server);
    const auto list = client.listMessages(1);
    // A short listing must not pass as a result: the per-message figure divides by the expected
    // count and would come out too low.
    if (!list || list->size() != expected) throw std::runtime_error("listing incomplete on " + server);
  }
  return secondsSince(start);
}

// mailfilter in test mode with a rule that matches nothing: it reads every header and deletes nothing.
std::optional<double> mailfilterListing(uint16_t port, const MailUser& user) {
  // An empty result means "not installed" and only blanks the row; a mailfilter that is there but
  // fails throws instead.
  if (QStandardPaths::findExecutable("mailfilter").isEmpty()) return std::nullopt;
  QTemporaryDir folder;
  const std::string rcfile = folder.path().toStdString() + "/mailfilterrc";
  // The stream is a temporary that closes at the end of this statement, so the whole file is
  // written out before mailfilter starts.
  std::ofstream(rcfile) << "LOGFILE = \"" << folder.path().toStdString() << "/mailfilter.log\"\nVERBOSE = 0\n"
                        << "TEST = \"yes\"\nDENY = \"^X-No-Such-Header: never\"\nSERVER = \"127.0.0.1\"\n"
                        << "USER = \"" << user.name << "\"\nPASS = \"" << user.password << "\"\n"
                        << "PROTOCOL = \"pop3\"\nPORT = " << port << "\n";
  QFile::setPermissions(QString::fromStdString(rcfile), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QProcess mailfilter;
  // Starting the process counts in this time, a cost the rows of the in-process client do not
  // have.
  const auto start = Clock::now();
  mailfilter.start("mailfilter", {"-M", QString::fromStdString(rcfile), "-t", "-i"});
  // The limit is in milliseconds and comes to 30 minutes; QProcess would otherwise give up after
  // 30 seconds.
  if (!mailfilter.waitForFinished(30 * 60 * 1000) || mailfilter.exitCode() != 0)
    throw std::runtime_error("mailfilter failed: " + mailfilter.readAllStandardError().toStdString());
  return secondsSince(start);
}

// Takes a copy because it sorts. Three values give the one at index 1; an even count gives the
// upper of the two middle ones. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Needs at least one run, since the median of nothing does not exist.
double repeated(int times, const std::function<double()>& run) {
  std::vector<double> values;
  for (int i = 0; i < times; ++i) values.push_back(run());
  return median(values);
}

struct Row {
  std::string path, client;
  std::size_t messages;
  std::optional<double> seconds;
  // Call this only on a row that has a time, as it reads the optional unchecked. For example, 2 s
  // over 10,000 messages is 0.2 ms.
  double perMessageMs() const { return *seconds * 1000.0 / static_cast<double>(messages); }
};

void print(const std::vector<Row>& rows) {
  std::printf("\n%-26s %-30s %8s %10s %12s\n", "path", "client", "messages", "total s", "ms/message");
  for (const Row& row : rows) {
    if (row.seconds)
      std::printf("%-26s %-30s %8zu %10.3f %12.4f\n", row.path.c_str(), row.client.c_str(), row.messages, *row.seconds,
                  row.perMessageMs());
    else
      std::printf("%-26s %-30s %8zu %10s %12s\n", row.path.c_str(), row.client.c_str(), row.messages, "-",
                  "not installed");
  }
}

// Compares times per message, not totals, because the proxy rows list mailboxes of different
// sizes: 1 s for 10,000 against 21 s for 1,000 is 0.1 ms against 21 ms, so 210x and not 21x.
void printRatios(const std::string& path, const Row& pipelined, const Row& lockStep, const Row& mailfilter) {
  std::printf("%s: one at a time / pipelined = %.1fx per message", path.c_str(),
              lockStep.perMessageMs() / pipelined.perMessageMs());
  // Only mailfilter's time can be absent; clientListing either returns a time or throws.
  if (mailfilter.seconds)
    std::printf(", mailfilter / pipelined = %.1fx, mailfilter / one at a time = %.2fx",
                mailfilter.perMessageMs() / pipelined.perMessageMs(), mailfilter.perMessageMs() / lockStep.perMessageMs());
  std::printf("\n");
}

MailUser filledMailbox(const MailRig& rig, std::size_t count) {
  const MailUser user = rig.createUser();
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) texts.push_back(sampleMessage(i));
  rig.deliver(user, texts);
  rig.serverUidls(user);  // Dovecot builds its index in the first session
  return user;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::string problem;
  const auto rig = MailRig::fromEnvironment(&problem);
  if (!rig) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  try {
    rig->trustCertificate();
    std::printf("Filling mailboxes of %zu and %zu messages of about 2 KB...\n", kBigMailbox, kSmallMailbox);
    const MailUser big = filledMailbox(*rig, kBigMailbox);
    const MailUser small = filledMailbox(*rig, kSmallMailbox);
    // Forwards to the same POP port, so both paths read the same mailboxes. It has to live until
    // the last proxy row is measured.
    DelayProxy proxy(static_cast<uint16_t>(rig->popPort()), kOneWayDelay);
    const std::string direct = rig->popServer();
    const std::string delayed = "127.0.0.1:" + std::to_string(proxy.port());
    const std::string loopbackPath = "loopback", proxyPath = "proxy, 10 ms each way";

    std::printf("Measuring (this client upgrades with STLS; mailfilter reads in plain text)...\n");
    // A braced list is evaluated from left to right, so the sessions run one after another and
    // never compete with each other. The pipelined rows are the median of three runs, the others
    // single runs.
    const std::vector<Row> rows = {
        {loopbackPath, "this client, pipelined", kBigMailbox,
         repeated(3, [&] { return clientListing(direct, big, true, kBigMailbox); })},
        {loopbackPath, "this client, one at a time", kBigMailbox, clientListing(direct, big, false, kBigMailbox)},
        {loopbackPath, "mailfilter (test mode)", kBigMailbox, mailfilterListing(static_cast<uint16_t>(rig->popPort()), big)},
        {proxyPath, "this client, pipelined", kBigMailbox,
         repeated(3, [&] { return clientListing(delayed, big, true, kBigMailbox); })},
        {proxyPath, "this client, one at a time", kSmallMailbox, clientListing(delayed, small, false, kSmallMailbox)},
        {proxyPath, "mailfilter (test mode)", kSmallMailbox, mailfilterListing(proxy.port(), small)},
    };
    print(rows);
    std::printf("\n");
    // Rows 0 to 2 are loopback and 3 to 5 the proxy, each in the order pipelined, one at a time,
    // mailfilter. A row added or moved above must be followed here and in the closing line.
    printRatios(loopbackPath, rows[0], rows[1], rows[2]);
    printRatios(proxyPath, rows[3], rows[4], rows[5]);
    std::printf("Aim: %zu messages in under 1 s through the proxy (%.3f s) and under 0.3 s on loopback (%.3f s).\n",
                kBigMailbox, *rows[3].seconds, *rows[0].seconds);
    rig->resetMailbox(big);
    rig->resetMailbox(small);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "benchmark failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
