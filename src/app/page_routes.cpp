#include "app/page_routes.h"

#include "app/app_state.h"
#include "app/settings_update.h"
#include "app/sign_in_routes.h"
#include "filter/explanation.h"
#include "filter/filter_lists.h"
#include "mail/inbox.h"
#include "mail/mail_client.h"
#include "mail/spambox.h"
#include "pages/config_page.h"
#include "pages/inbox_page.h"
#include "pages/list_pages.h"
#include "pages/message_view.h"
#include "pages/settings_update_answer.h"
#include "pages/spambox_page.h"

namespace grelvane {
namespace {

// What the frame shows, read when the page is built.
FrameContext frameOf(const AppState& state) {
  return FrameContext{state.folder.dataDir(), state.web.sessionId,
                      state.web.remainingMinutes(state.settings.SESSION_MIN), state.web.loginPageBusy};
}

HttpAnswer boxPageAnswer(AppState& state, ShownRows& shown, const BoxListing& listing, int16_t start,
                         std::string (*page)(BoxPageInput&, const BoxListing&, int16_t)) {
  const FrameContext frame = frameOf(state);
  BoxPageInput input{frame, state.settings, state.log, shown};
  return HttpAnswer::html(page(input, listing, start));
}

void boxRoutesAdd(RouteHandlers& routes, AppState& state) {
  routes.inboxPage = [&state](int16_t start, const AnswerSink& answer) {
    const auto reload = [&state] { return inboxLoad(state.settings, state.mailTimeout); };
    answer(boxPageAnswer(state, state.inboxRows, snapshotListing(inbox(), reload), start, inboxPage));
  };
  routes.spamboxPage = [&state](int16_t start) {
    const auto reload = [&state] { return spamboxLoad(state.folder.spamDir()); };
    return boxPageAnswer(state, state.spamboxRows, snapshotListing(spambox(), reload), start, spamboxPage);
  };
  const VerdictText verdict = [&state](const MailMessage& message) {
    return verdictSummary(state.folder, state.settings, message);
  };
  routes.emailPage = [&state, verdict](const std::string& uidl, const AnswerSink& answer) {
    answer(emailPage(*mailClientFor(state.settings, state.mailTimeout), state.log, uidl, verdict));
  };
  routes.spamPage = [&state, verdict](const std::string& fileName) {
    return spamPage(state.folder.spamDir(), state.log, fileName, verdict);
  };
}

// Both go through the list change queue, so a change asked for during another one's yields waits its turn.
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
  routes.configUpdate = [&state](const WebRequest& request, const AnswerSink& answer) {
    answer(settingsUpdateAnswer(settingsUpdate(state, settingsFormFromRequest(request)), state.web.sessionId));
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
