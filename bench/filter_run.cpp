// Filter run figures: the cost of judging a message against lists of 10, 1,000 and 10,000 entries (automaton
// and the plain entry-by-entry rule side by side), a SpamBox listing of 10,000 files, and - when the mail rig
// runs (GRELVANE_RIG, see bench/run-filter-bench.sh) - whole live runs over 10,000 messages against Dovecot.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "filter/entry_match.h"
#include "support/log_lines.h"
#include "filter/mail_filter.h"
#include "mail/spambox.h"
#include "support/mail_rig.h"

namespace grelvane {
namespace {

constexpr int kMessages = 10000;
// Both rules get this same limit, so a difference in their spam counts cannot come from the size
// test.
constexpr int16_t kMaxSpamSize = 150;

// CPU time of the whole process, all threads together; time spent waiting for the disk or a server
// is not in it.
double cpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The steady clock has an arbitrary starting point, so only the difference of two readings means
// anything.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The member order matters: classificationFigures fills this struct by position.
struct Lists {
  std::vector<std::string> friends, subjects, enemies;
};

// Friends are addresses and domains, subjects phrases, enemies domains; each list has `size` entries.
Lists makeLists(int size) {
  Lists lists;
  for (int j = 0; j < size; ++j) {
    lists.friends.push_back(j % 2 ? "User" + std::to_string(j) + "@Corp" + std::to_string(j % 97) + ".example"
                                  : "@partner" + std::to_string(j) + ".example");
    lists.subjects.push_back("project-" + std::to_string(j) + " status");
    lists.enemies.push_back("spam" + std::to_string(j) + ".example");
  }
  return lists;
}

// Nine in ten messages come from a friend or carry a listed subject; one in ten is spam: half from an enemy,
// half matching nothing.
std::vector<MailMessage> makeMessages(const Lists& lists, unsigned seed) {
  // The same lists and seed give the same messages on each run. The numbers are reduced with %
  // rather than a standard distribution, whose results may differ between libraries.
  std::mt19937 random(seed);
  // Captures the generator by reference, so each pick advances the one sequence. The list must not
  // be empty, or the % would divide by zero.
  auto pick = [&](const std::vector<std::string>& list) { return list[random() % list.size()]; };
  std::vector<MailMessage> messages(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    MailMessage& m = messages[static_cast<std::size_t>(i)];
    // Out of every 20 messages, kind 0 is from an enemy, kind 1 matches nothing, kinds 2 and 3
    // carry a listed subject and the other 16 come from friends. In 10,000 messages that makes 500
    // of each sort of spam.
    const int kind = i % 20;
    const std::string n = std::to_string(random() % 100000);
    if (kind == 0) {
      m.from = "Deals " + n + " <offers" + n + "@" + pick(lists.enemies) + ">";
      m.subject = "You have won " + n + " prizes, claim them today";
    } else if (kind == 1) {
      m.from = "Best Price <promo" + n + "@cheap" + n + ".example>";
      m.subject = "Limited offer number " + n + " for you only";
    } else if (kind < 4) {
      m.from = "Colleague <c" + n + "@elsewhere.example>";
      // The listed phrase stands in the middle of the subject, so a comparison of whole subjects
      // would not find it.
      m.subject = "Re: " + pick(lists.subjects) + " for this week";
    } else {
      const std::string entry = pick(lists.friends);
      m.from = "Friend " + n + " <" + (entry[0] == '@' ? "someone" + n + entry : entry) + ">";
      m.subject = "Lunch on Friday " + n + "?";
    }
    // Sizes run from 2000 to 6999.
    m.size = 2000 + static_cast<int32_t>(random() % 5000);
    m.uidl = "u" + std::to_string(i);
  }
  return messages;
}

// Entries are folded once, ahead of the timing, so the plain rule is charged only for folding the
// message's own sender and subject.
std::vector<std::string> folded(const std::vector<std::string>& entries) {
  std::vector<std::string> result;
  for (const std::string& entry : entries) result.push_back(caseFold(entry));
  return result;
}

// The rule spelled out entry by entry, as a yardstick for judgeMessage. A friend, a listed subject
// or a big size lets a message through, yet an enemy match makes it spam all the same. The tests
// stop early: the subject is folded only when no friend matched, and the enemies are searched only
// for a message that was let through.
bool plainIsSpam(const MailMessage& m, const Lists& foldedLists) {
  const std::string from = caseFold(m.from);
  const bool letThrough = firstMatchingEntry(foldedLists.friends, from) >= 0 ||
                          firstMatchingEntry(foldedLists.subjects, caseFold(m.subject)) >= 0 ||
                          isBigMessage(m.size, kMaxSpamSize);
  return !letThrough || firstMatchingEntry(foldedLists.enemies, from) >= 0;
}

// The best of several passes over the messages, so that other work on the machine weighs in as little as it can.
template <typename Judge>
double cpuPerMessage(const std::vector<MailMessage>& messages, int passes, Judge judge, int& spam) {
  // Starts above any real measurement so that the first pass replaces it; `passes` must be at
  // least 1.
  double best = 1e9;
  for (int pass = 0; pass < passes; ++pass) {
    // Reset in each pass, so the caller receives the count of one pass and not the sum of all of
    // them.
    spam = 0;
    const double start = cpuSeconds();
    for (const MailMessage& m : messages) spam += judge(m);
    best = std::min(best, cpuSeconds() - start);
  }
  return best / static_cast<double>(messages.size());
}

void classificationFigures() {
  std::printf("Judging %d messages (CPU time per message, best pass; lists of N entries each)\n", kMessages);
  std::printf("%8s %14s %14s %10s %16s\n", "N", "automaton", "plain rule", "spam", "automaton build");
  for (const int size : {10, 1000, 10000}) {
    const Lists lists = makeLists(size);
    const std::vector<MailMessage> messages = makeMessages(lists, 7);
    // Building the matchers is timed on its own, because a run pays for it once however many
    // messages it judges.
    const double buildStart = cpuSeconds();
    const RunLists run{EntryMatcher(lists.friends), EntryMatcher(lists.subjects), EntryMatcher(lists.enemies)};
    const double build = cpuSeconds() - buildStart;
    int spamFast = 0, spamPlain = 0;
    const double fast = cpuPerMessage(
        messages, 30, [&](const MailMessage& m) { return judgeMessage(m, run, {kMaxSpamSize}).spam; }, spamFast);
    const Lists foldedLists{folded(lists.friends), folded(lists.subjects), folded(lists.enemies)};
    // The plain rule may look at up to 30,000 entries per message with the largest lists, or 300
    // million in a pass over 10,000 messages, so it gets fewer passes there.
    const double plain = cpuPerMessage(
        messages, size >= 10000 ? 2 : 5, [&](const MailMessage& m) { return plainIsSpam(m, foldedLists); }, spamPlain);
    // The spam column shows the automaton's count; the note at the end of the row appears when the
    // plain rule counted differently.
    std::printf("%8d %11.2f us %11.2f us %10d %13.2f ms%s\n", size, fast * 1e6, plain * 1e6, spamFast, build * 1e3,
                spamFast == spamPlain ? "" : "  (the two rules disagree!)");
  }
}

std::string spamText(int i) {
  // The product stays well inside an int: the largest, 9999 * 7919, is 79,182,081.
  return "Return-Path: <bounce" + std::to_string(i) + "@junk.example>\r\nReceived: from mx.junk.example by mx.test.local" +
         " with ESMTP id " + std::to_string(i * 7919) + "; Sat, 31 Jan 2004 21:05:00 +0000\r\nFrom: =?UTF-8?Q?Gr" +
         "=C3=BC=C3=9Fe?= <offers" + std::to_string(i) + "@junk.example>\r\nTo: alice@test.local\r\nSubject: " +
         "Offer number " + std::to_string(i) + " just for you\r\nDate: Sat, 31 Jan 2004 21:05:00 +0000\r\n" +
         "Message-ID: <" + std::to_string(i) + "@junk.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/html; " +
         "charset=utf-8\r\n\r\n" + std::string(3000, 'b') + "\r\n";
}

void spamboxFigures() {
  QTemporaryDir folder;
  const std::string spamDir = folder.path().toStdString();
  // Adding 100000 keeps every number six digits long, so the names have equal length and sort in
  // the order of i.
  for (int i = 0; i < kMessages; ++i) writeSpamFile(spamDir, "00000" + std::to_string(100000 + i), spamText(i));
  SpamboxSnapshot snapshot;
  // Both passes load the same snapshot object from an unchanged folder, so the second shows what a
  // repeated load costs.
  for (const char* pass : {"first", "second"}) {
    const double wall = wallSeconds(), cpu = cpuSeconds();
    const bool loaded = snapshot.load(spamDir);
    std::printf("spamboxLoad of %d files (%s pass): %.3f s wall, %.3f s CPU%s\n", kMessages, pass,
                wallSeconds() - wall, cpuSeconds() - cpu, loaded && snapshot.count() == kMessages ? "" : " (FAILED)");
  }
}

// Live runs against the rig: a fresh mailbox of 10,000 messages for each list size.
void runFigures() {
  std::string problem;
  const auto rig = testing::MailRig::fromEnvironment(&problem);
  // Without a rig this part is skipped with the reason printed, and the figures above still stand.
  if (!rig) {
    std::printf("Whole runs skipped: %s (bench/run-filter-bench.sh starts the mail rig)\n", problem.c_str());
    return;
  }
  rig->trustCertificate();
  std::printf("Live filter runs over %d messages against Dovecot (POP3 with STLS on loopback)\n", kMessages);
  std::printf("%8s %12s %12s   %s\n", "N", "run (wall)", "run (CPU)", "summary");
  for (const int size : {10, 1000, 10000}) {
    const Lists lists = makeLists(size);
    // A new user for each size keeps messages of one run out of the next.
    const testing::MailUser user = rig->createUser();
    std::vector<std::string> texts;
    for (const MailMessage& m : makeMessages(lists, 11))
      texts.push_back("From: " + m.from + "\r\nTo: " + user.address + "\r\nSubject: " + m.subject +
                      "\r\nDate: Sat, 31 Jan 2004 21:05:00 +0000\r\n\r\n" + std::string(1500, 'b') + "\r\n");
    rig->deliver(user, texts);

    QTemporaryDir root;
    const std::string program = root.path().toStdString();
    QDir().mkpath(QString::fromStdString(program + "/data"));
    QDir().mkpath(QString::fromStdString(program + "/spam"));
    AppState state(program);
    // Writes one entry per line, each ended by CR LF, into the program's data folder, which must
    // exist by now.
    auto writeList = [&](const char* file, const std::vector<std::string>& entries) {
      std::string content;
      for (const std::string& entry : entries) content += entry + "\r\n";
      std::FILE* out = std::fopen((program + "/data/" + file).c_str(), "wb");
      std::fwrite(content.data(), 1, content.size(), out);
      std::fclose(out);
    };
    writeList("friendlist.txt", lists.friends);
    writeList("subjectlist.txt", lists.subjects);
    writeList("enemylist.txt", lists.enemies);
    state.settings.POP_SERVER = rig->popServer();
    state.settings.POP_ACCOUNT = user.name;
    state.settings.POP_PASSWORD = user.password;
    // With test mode off the run acts on the mailbox, which the number left on the server then
    // shows.
    state.ckTestMode.set(false);

    const double wall = wallSeconds(), cpu = cpuSeconds();
    mailFilter(filterRunScope(state));
    // Both readings are taken before the row is printed, so asking the server for its UIDLs is not
    // timed. The CPU figure covers this process only and leaves out Dovecot's work.
    const double runWall = wallSeconds() - wall, runCpu = cpuSeconds() - cpu;
    std::printf("%8d %10.2f s %10.2f s   %s; %zu left on the server\n", size, runWall, runCpu,
                testing::loggedMessages(state.log).back().c_str(), rig->serverUidls(user).size());
    rig->resetMailbox(user);
  }
}

}  // namespace
}  // namespace grelvane

int main(int argc, char** argv) {
  // The application object comes first because Qt's event loop and the classes built on it depend
  // on it.
  QCoreApplication app(argc, argv);
  grelvane::classificationFigures();
  std::printf("\n");
  grelvane::spamboxFigures();
  std::printf("\n");
  grelvane::runFigures();
  return 0;
}
