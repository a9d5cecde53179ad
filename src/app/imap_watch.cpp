#include "app/imap_watch.h"

#include <QThread>
#include <algorithm>

#include "mail/mail_client.h"

namespace grelvane {
namespace {

constexpr int64_t kIdleReissueMs = 25 * 60 * 1000;  // RFC 2177: servers may drop an IDLE after 30 minutes
constexpr std::chrono::milliseconds kLongestPause = std::chrono::minutes(5);

bool stopRequested() {
  const platform::WorkerThread* worker = platform::WorkerThread::current();
  return worker && worker->stopRequested();
}

// A pause that blocks the watch's worker (it never runs on the event-loop thread) and ends early when the worker
// is asked to stop.
void pause(std::chrono::milliseconds length) {
  for (auto left = length; left.count() > 0 && !stopRequested(); left -= std::chrono::milliseconds(100))
    QThread::msleep(static_cast<unsigned long>(std::min<int64_t>(left.count(), 100)));
}

// What the job on the watch's worker tells the state's thread.
struct WatchReports {
  AppState* state;
  void newMail() const {
    platform::runOnThreadOf(state, [state = state] { state->newMailArrived(); });
  }
  void watching(const std::string& status) const {
    platform::runOnThreadOf(state, [state = state, status] { state->setWatchStatus(status); });
  }
};

// One connection: logs on, EXAMINEs the folder and idles until it breaks; false when the server offers no IDLE.
// Its log-on lines go to the log only when `quiet` is off, so an outage is logged once, not at every try.
bool watchOnce(const Settings& settings, const MailServices& services, const WatchReports& reports, bool quiet,
               bool& connected) {
  MailServices told = services;
  if (quiet) told.logNotice = nullptr;
  const auto client = mailClientFor(settings, 30, told);
  client->imapWatchOnly = true;
  connected = client->popLogon();
  if (!connected) return true;
  if (!client->imapOffersIdle()) return false;
  reports.watching("Watching " + (settings.IMAP_FOLDER.empty() ? std::string("INBOX") : settings.IMAP_FOLDER));
  for (ImapSession::IdleEnd end; (end = client->imapIdle(kIdleReissueMs)) != ImapSession::IdleEnd::Broken;)
    if (end == ImapSession::IdleEnd::NewMail) reports.newMail();
  reports.watching("");
  return true;
}

void watchJob(const Settings& settings, const MailServices& services, const WatchReports& reports,
              std::chrono::milliseconds firstPause) {
  bool outage = false;  // lost, and logged so, until a connection idles again
  auto nextPause = firstPause;
  while (!stopRequested()) {
    bool connected = false;
    if (!watchOnce(settings, services, reports, outage, connected)) {
      if (services.logNotice)
        services.logNotice("**The IMAP server offers no IDLE: new mail is filtered at the filter timer only.");
      return;
    }
    if (stopRequested()) return;
    if (connected) {
      outage = false;
      nextPause = firstPause;
    }
    if (!outage && services.logNotice)
      services.logNotice("**The IMAP watch of " + settings.IMAP_SERVER + " was lost; trying again until it is back.");
    outage = true;
    pause(nextPause);
    nextPause = std::min(nextPause * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kLongestPause));
  }
}

bool sameWatch(const Settings& a, const Settings& b) {
  return a.IMAP_SERVER == b.IMAP_SERVER && a.IMAP_FOLDER == b.IMAP_FOLDER && a.POP_ACCOUNT == b.POP_ACCOUNT &&
         a.POP_PASSWORD == b.POP_PASSWORD && a.OAUTH2_PROVIDER == b.OAUTH2_PROVIDER &&
         a.ALLOW_PLAIN_TEXT == b.ALLOW_PLAIN_TEXT;
}

}  // namespace

ImapWatch::ImapWatch(AppState& state, std::chrono::milliseconds firstPause) : state_(state), firstPause_(firstPause) {
  state_.ckActive.onChange([this, alive = std::weak_ptr<int>(alive_)](bool) {
    if (alive.lock()) update();
  });
  state_.settingsChanged = [this] { update(); };
  update();
}

ImapWatch::~ImapWatch() {
  state_.settingsChanged = nullptr;
  stop();
}

void ImapWatch::stop() {
  if (worker_) {
    worker_->requestStop();
    stopping_.push_back(std::move(worker_));
  }
  watched_.reset();
  state_.setWatchStatus("");
}

void ImapWatch::update() {
  platform::requireEventLoopThread("the IMAP watch");
  std::erase_if(stopping_, [](const auto& worker) { return !worker->busy(); });
  const Settings& settings = state_.settings;
  const bool wanted = state_.ckActive.isOn() && imapInUse(settings) && !settings.IMAP_SERVER.empty();
  if (wanted && watched_ && sameWatch(*watched_, settings)) return;
  stop();
  if (!wanted) return;
  watched_ = settings;
  worker_ = std::make_unique<platform::WorkerThread>("imap watch");
  worker_->post([settings, services = state_.mailServices, reports = WatchReports{&state_}, pause = firstPause_] {
    watchJob(settings, services, reports, pause);
  });
}

}  // namespace grelvane
