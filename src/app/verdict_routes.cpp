/*
 * Both verdicts share one path: verdictRoutesAdd picks a pair of functions for each, and
 * verdictRoute posts the first as a job and hands its result to the second, whose text goes to
 * `done`.
 */
#include "app/verdict_routes.h"

#include "app/app_state.h"
#include "filter/verdict_actions.h"
#include "platform/worker_thread.h"

namespace grelvane {
namespace {

// The settings and the test mode as they are when the request comes in.
VerdictJob verdictJob(const AppState& state, const std::string& key) {
  return VerdictJob{key, state.settings, state.folder, state.ckTestMode.isOn(), state.mailTimeout, state.mailServices};
}

using MailHalf = VerdictMailDone (*)(const VerdictJob&, EventLog&);
using ListHalf = std::string (*)(VerdictMailDone, const ProgramFolder&, EventLog&);

void verdictRoute(AppState& state, const std::string& key, MailHalf mail, ListHalf list,
                  RouteHandlers::ActionDone done) {
  // The capture builds the job before posting, so the settings are read on the calling thread and
  // a change made while the job waits does not reach it. The log goes by reference, as it takes
  // lines from any thread.
  platform::postJob<VerdictMailDone>(
      state.mailWorker, &state, [job = verdictJob(state, key), &log = state.log, mail] { return mail(job, log); },
      [&state, list, done = std::move(done)](VerdictMailDone mailDone) {
        done(list(std::move(mailDone), state.folder, state.log));
      });
}

}  // namespace

void verdictRoutesAdd(RouteHandlers& routes, AppState& state) {
  routes.notSpam = [&state](const std::string& fileName, RouteHandlers::ActionDone done) {
    verdictRoute(state, fileName, notSpamSend, notSpamFinish, std::move(done));
  };
  routes.isSpam = [&state](const std::string& uidl, RouteHandlers::ActionDone done) {
    verdictRoute(state, uidl, isSpamCopy, isSpamFinish, std::move(done));
  };
}

}  // namespace grelvane
