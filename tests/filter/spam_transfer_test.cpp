// A run's spam files are written on threads beside the one that reads the mailbox: whatever the writers do, the
// log and the deletions keep listing order, a message is marked for deletion only once its file is in place, and
// what is in flight stays bounded.
#include "filter/spam_transfer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/app_state.h"
#include "app/filter_run.h"
#include "filter/fake_mailbox.h"
#include "support/log_lines.h"
#include "support/temp_program.h"

namespace grelvane {
namespace {

using testing::FakeServer;
using Lines = std::vector<std::string>;

// What a watched mailbox saw of the run.
struct Watched {
  int fetched = 0, marked = 0, mostUnmarked = 0;
  Lines markedBeforePlaced;
};

// The fake server's mailbox, watched: at each mark for deletion the message's spam file must be complete in the
// folder, and at each fetch the messages fetched but not yet marked are counted.
class WatchedMailbox : public PopMailbox {
 public:
  WatchedMailbox(FakeServer& server, std::string spamDir, Watched& seen)
      : server_(server), inner_(std::make_unique<testing::FakeMailbox>(server)), spamDir_(std::move(spamDir)),
        seen_(seen) {}
  bool logon() override { return inner_->logon(); }
  std::optional<std::vector<MailMessage>> listMessages() override { return inner_->listMessages(); }
  void planFetches(const std::vector<int>& numbers) override { inner_->planFetches(numbers); }
  StreamedFetch fetchNext(const std::function<void(std::string_view)>& take) override {
    ++seen_.fetched;
    seen_.mostUnmarked = std::max(seen_.mostUnmarked, seen_.fetched - seen_.marked);
    return inner_->fetchNext(take);
  }
  void markForDeletion(int number) override {
    ++seen_.marked;
    const MailMessage& message = server_.messages.at(static_cast<std::size_t>(number - 1));
    if (fileText(message.uidl) != message.wholeText + "\r\n") seen_.markedBeforePlaced.push_back(message.uidl);
    inner_->markForDeletion(number);
  }
  PopEnding quit() override { return inner_->quit(); }
  void drop() override { inner_->drop(); }

 private:
  std::string fileText(const std::string& uidl) const {
    std::ifstream file(spamDir_ + "/" + uidl + ".txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  FakeServer& server_;
  std::unique_ptr<PopMailbox> inner_;
  std::string spamDir_;
  Watched& seen_;
};

class SpamTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir().mkpath(QString::fromStdString(program.path("spam")));
    program.write("data/friendlist.txt", "friend.example\r\n");
    program.write("data/subjectlist.txt", "");
    program.write("data/enemylist.txt", "junk.example\r\n");  // spam whatever its size
    program.state().ckTestMode.set(false);
  }
  void addSpam(const std::string& uidl, int32_t size) {
    server.messages.push_back(FakeServer::message(uidl, uidl + "@junk.example", "s", size));
  }
  void run() {
    seen = {};
    mailFilter(filterRunScope(program.state()), [&](const Settings&, int16_t) {
      return std::make_unique<WatchedMailbox>(server, program.path("spam"), seen);
    });
  }
  Lines spamFolder() const {
    Lines names;
    for (const auto& entry : std::filesystem::directory_iterator(program.path("spam")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  Lines logged() { return testing::loggedMessages(program.state().log); }

  testing::TempProgramFolder program{testing::TempProgramFolder::Templates::None};
  FakeServer server;
  Watched seen;
};

TEST_F(SpamTransferTest, LinesAndDeletionsKeepListingOrderAndEachFollowsItsPlacedFile) {
  Lines expectedLines, spam;
  for (int i = 0; i < 400; ++i) {
    const std::string uidl = "m" + std::to_string(i);
    if (i % 7 == 3) {
      server.messages.push_back(FakeServer::message(uidl, "f@friend.example", "s"));
      continue;
    }
    // Mostly small, now and then one held near the limit or one streamed past it by the reading thread.
    const int32_t size = i % 50 == 1 ? 1536 * 1024 : i % 50 == 2 ? 1000 * 1000 : 2000;
    addSpam(uidl, size);
    spam.push_back(uidl);
    expectedLines.push_back("Removing spam from " + uidl + "@junk.example");
  }
  run();
  EXPECT_EQ(seen.markedBeforePlaced, Lines{});
  EXPECT_EQ(server.deleted, spam);
  Lines removals;
  for (const std::string& line : logged())
    if (line.rfind("Removing spam from ", 0) == 0) removals.push_back(line);
  EXPECT_EQ(removals, expectedLines);
  for (const MailMessage& message : server.messages) {
    if (message.from.find("junk") == std::string::npos) continue;
    EXPECT_TRUE(program.read("spam/" + message.uidl + ".txt") == message.wholeText + "\r\n") << message.uidl;
  }
}

// Writes beyond the file size limit fail: on a writer for a message held in memory, and on the reading thread for
// one streamed into its draft. Neither leaves a file or goes from the server; the rest of the run goes on.
TEST_F(SpamTransferTest, AFileThatCannotBeWrittenLeavesNoFileAndNoDeletion) {
  for (const auto& [uidl, size] : std::vector<std::pair<std::string, int32_t>>{
           {"a", 2000}, {"held", 700 * 1000}, {"b", 2000}, {"streamed", 1536 * 1024}, {"c", 2000}})
    addSpam(uidl, size);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  rlimit limited = before;
  limited.rlim_cur = 512 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  run();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(server.deleted, (Lines{"a", "b", "c"}));
  EXPECT_EQ(spamFolder(), (Lines{"a.txt", "b.txt", "c.txt"}));
  const Lines lines = logged();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "**2 spam messages could not be copied to the SpamBox and stay on the server."),
            lines.end());
}

TEST_F(SpamTransferTest, MessagesInFlightAreBoundedByCountAndByBytes) {
  struct Case {
    int messages;
    int32_t size;
    int mostInFlight;  // fetched and not yet marked, the one being fetched included
  } cases[] = {
      {3 * static_cast<int>(SpamTransfer::kMostInFlight), 100, static_cast<int>(SpamTransfer::kMostInFlight) + 1},
      {40, 1000 * 1000, static_cast<int>(SpamTransfer::kMostBytesInFlight / (1000 * 1000)) + 1},
  };
  for (const Case& c : cases) {
    server = FakeServer{};
    for (int i = 0; i < c.messages; ++i) addSpam(std::to_string(c.size) + "-" + std::to_string(i), c.size);
    run();
    EXPECT_EQ(seen.fetched, c.messages);
    EXPECT_LE(seen.mostUnmarked, c.mostInFlight) << c.size;
    EXPECT_EQ(server.deleted.size(), static_cast<std::size_t>(c.messages));
  }
}

}  // namespace
}  // namespace grelvane
