#include "app/page_routes.h"

#include "app/app_state.h"
#include "app/settings_update.h"
#include "app/sign_in_routes.h"
#include "filter/explanation.h"
#include "filter/filter_lists.h"
#include "mail/inbox.h"
#include "mail/mail_client.h"
#include "pages/config_page.h"
#include "pages/inbox_page.h"
#include "pages/list_pages.h"
#include "pages/message_view.h"
#include "pages/settings_update_answer.h"
#include "pages/spambox_page.h"
#include "platform/worker_thread.h"

namespace grelvane {
namespace {

// What the frame shows, read when the page is built.
FrameContext frameOf(const AppState& state) {
  return FrameContext{state.folder.dataDir(), state.web.sessionId,
                      state.web.remainingMinutes(state.settings.SESSION_MIN), state.web.loginPageBusy};
}

HttpAnswer boxPageAnswer(AppState& state, ShownRows& shown, const SnapshotTable& snapshot, int16_t start,
                         std::string (*page)(BoxPageInput&, const BoxListing&, int16_t)) {
  const FrameContext frame = frameOf(state);
  BoxPageInput input{frame, state.settings, state.log, shown};
  return HttpAnswer::html(page(input, snapshotListing(snapshot), start));
}

// A start of -1 shows the first page of the box read afresh; the error page when it could not be read.
HttpAnswer reloadedBoxPageAnswer(AppState& state, bool reloaded, ShownRows& shown, const SnapshotTable& snapshot,
                                 std::string (*page)(BoxPageInput&, const BoxListing&, int16_t)) {
  if (!reloaded) return HttpAnswer::html(mailLogonFailurePage(state.log, mailProtocolName(state.settings)));
  return boxPageAnswer(state, shown, snapshot, 0, page);
}

// The Inbox is listed on the mail worker with the settings as they are now; the page is built from the snapshot
// the listing leaves.
void inboxPageRoute(AppState& state, int16_t start, AnswerSink answer) {
  if (start != -1) return answer(boxPageAnswer(state, state.inboxRows, state.inbox, start, inboxPage));
  platform::postJob<InboxListing>(
      state.mailWorker, &state,
      [settings = state.settings, timeout = state.mailTimeout, open = popMailboxOpener(state.mailServices)] {
        return inboxListingFetch(settings, timeout, open);
      },
      [&state, answer = std::move(answer)](const InboxListing& listing) {
        const bool stored = state.inbox.store(listing);
        answer(reloadedBoxPageAnswer(state, stored, state.inboxRows, state.inbox, inboxPage));
      });
}

HttpAnswer spamboxPageAnswer(AppState& state, int16_t start) {
  if (start != -1) return boxPageAnswer(state, state.spamboxRows, state.spambox, start, spamboxPage);
  const bool reloaded = state.spambox.load(state.folder.spamDir());
  return reloadedBoxPageAnswer(state, reloaded, state.spamboxRows, state.spambox, spamboxPage);
}

VerdictText verdictOf(AppState& state) {
  return [&state](const MailMessage& message) { return verdictSummary(state.folder, state.settings, message); };
}

// The message is fetched on the mail worker; its verdict, which reads the lists, is given on the event-loop thread.
void emailPageRoute(AppState& state, const std::string& uidl, AnswerSink answer) {
  platform::postJob<InboxMessage>(
      state.mailWorker, &state,
      [settings = state.settings, timeout = state.mailTimeout, mail = state.mailServices, uidl] {
        return inboxMessageFetch(*mailClientFor(settings, timeout, mail), uidl);
      },
      [&state, answer = std::move(answer)](const InboxMessage& fetched) {
        answer(emailPage(fetched, state.log, verdictOf(state)));
      });
}

void boxRoutesAdd(RouteHandlers& routes, AppState& state) {
  routes.inboxPage = [&state](int16_t start, AnswerSink answer) { inboxPageRoute(state, start, std::move(answer)); };
  routes.spamboxPage = [&state](int16_t start) { return spamboxPageAnswer(state, start); };
  routes.emailPage = [&state](const std::string& uidl, AnswerSink answer) {
    emailPageRoute(state, uidl, std::move(answer));
  };
  routes.spamPage = [&state](const std::string& fileName) {
    return spamPage(state.folder.spamDir(), state.log, fileName, verdictOf(state));
  };
}

// Both go through changeListFile on the event-loop thread, so a change never runs inside another.
void listChangeRoutesAdd(RouteHandlers& routes, AppState& state) {
  routes.listAdd = [&state](const std::string& name, const std::string& entry) {
    if (const auto list = listFromName(name)) listAdd(state.folder, state.log, *list, entry);
  };
  routes.listDelete = [&state](const std::string& type, const std::string& number) {
    if (const auto list = listFromName(type)) listDeleteEntry(state.folder, state.log, *list, number);
  };
}

void listAndConfigRoutesAdd(RouteHandlers& routes, AppState& state) {
  routes.listPage = [&state](const std::string& listName) {
    return HttpAnswer::html(listPage(frameOf(state), state.folder, state.log, listName));
  };
  routes.findPage = [&state](const std::string& searchText) {
    return HttpAnswer::html(findPage(frameOf(state), state.folder, searchText));
  };
  routes.configUpdate = [&state](const WebRequest& request, AnswerSink answer) {
    settingsUpdate(state, settingsFormFromRequest(request),
                   [&state, answer = std::move(answer)](const SettingsUpdateResult& result) {
                     answer(settingsUpdateAnswer(result, state.web.sessionId));
                   });
  };
  routes.configPage = [&state] {
    const LiveSwitches switches{state.ckActive.isOn(), state.ckTestMode.isOn()};
    return HttpAnswer::html(configPage(frameOf(state), state.settings, switches, oauth2PageState(state)));
  };
}

}  // namespace

void pageRoutesAdd(RouteHandlers& routes, AppState& state) {
  boxRoutesAdd(routes, state);
  listChangeRoutesAdd(routes, state);
  listAndConfigRoutesAdd(routes, state);
}

}  // namespace grelvane
