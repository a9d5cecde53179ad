#include "app/page_routes.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/settings_update.h"
#include "app/sign_in_routes.h"
#include "base/ascii_text.h"
#include "filter/entry_match.h"
#include "filter/entry_reach.h"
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
#include "platform/worker_thread.h"

namespace grelvane {
namespace {

// What the frame shows, read when the page is built. The SpamBox is counted in the spam folder as it is now; the
// Inbox as the last listing left it, so that no page waits on the server for its count.
FrameContext frameOf(const AppState& state) {
  return FrameContext{state.folder.dataDir(),
                      state.web.sessionId,
                      state.web.remainingMinutes(state.settings.SESSION_MIN),
                      state.web.loginPageBusy,
                      countSpamFiles(state.folder.spamDir()),
                      state.inbox.listedCount()};
}

// What a box page route asks for: the start position and the search text.
struct BoxAsk {
  int16_t start;
  std::string search;
};

using BoxPageBuilder = std::string (*)(BoxPageInput&, const BoxListing&, int16_t);

HttpAnswer boxPageAnswer(AppState& state, ShownRows& shown, const SnapshotTable& snapshot, const BoxAsk& ask,
                         BoxPageBuilder page) {
  const FrameContext frame = frameOf(state);
  BoxPageInput input{frame, state.settings, state.log, shown, ask.search};
  return HttpAnswer::html(page(input, snapshotListing(snapshot), ask.start));
}

// A start of -1 shows the first page of the box read afresh; the error page when it could not be read.
HttpAnswer reloadedBoxPageAnswer(AppState& state, bool reloaded, ShownRows& shown, const SnapshotTable& snapshot,
                                 const std::string& search, BoxPageBuilder page) {
  if (!reloaded) return HttpAnswer::html(mailLogonFailurePage(state.log, mailProtocolName(state.settings)));
  return boxPageAnswer(state, shown, snapshot, BoxAsk{0, search}, page);
}

// The Inbox is listed on the mail worker with the settings as they are now; the page is built from the snapshot
// the listing leaves.
void inboxPageRoute(AppState& state, const BoxAsk& ask, AnswerSink answer) {
  // A search looks through the last listing; before there is one, it lists the Inbox first.
  const bool listed = ask.search.empty() || state.inbox.listedCount();
  if (ask.start != -1 && listed) return answer(boxPageAnswer(state, state.inboxRows, state.inbox, ask, inboxPage));
  platform::postJob<InboxListing>(
      state.mailWorker, &state,
      [settings = state.settings, timeout = state.mailTimeout, open = popMailboxOpener(state.mailServices)] {
        return inboxListingFetch(settings, timeout, open);
      },
      [&state, search = ask.search, answer = std::move(answer)](const InboxListing& listing) {
        const bool stored = state.inbox.store(listing);
        answer(reloadedBoxPageAnswer(state, stored, state.inboxRows, state.inbox, search, inboxPage));
      });
}

HttpAnswer spamboxPageAnswer(AppState& state, const BoxAsk& ask) {
  if (ask.start != -1) return boxPageAnswer(state, state.spamboxRows, state.spambox, ask, spamboxPage);
  const bool reloaded = state.spambox.load(state.folder.spamDir());
  return reloadedBoxPageAnswer(state, reloaded, state.spamboxRows, state.spambox, ask.search, spamboxPage);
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
        answer(emailPage(fetched, state.log, MessageViewPlace{frameOf(state), state.inboxRows, verdictOf(state)}));
      });
}

void boxRoutesAdd(RouteHandlers& routes, AppState& state) {
  routes.inboxPage = [&state](int16_t start, const std::string& search, AnswerSink answer) {
    inboxPageRoute(state, BoxAsk{start, search}, std::move(answer));
  };
  routes.spamboxPage = [&state](int16_t start, const std::string& search) {
    return spamboxPageAnswer(state, BoxAsk{start, search});
  };
  routes.emailPage = [&state](const std::string& uidl, AnswerSink answer) {
    emailPageRoute(state, uidl, std::move(answer));
  };
  routes.spamPage = [&state](const std::string& fileName) {
    return spamPage(state.folder.spamDir(), state.log, fileName,
                    MessageViewPlace{frameOf(state), state.spamboxRows, verdictOf(state)});
  };
}

// What an add from the list page asks before it goes ahead: none for an entry that is empty, already there or
// harmless. The SpamBox is read afresh, as the next filter run would meet it.
std::optional<AddConfirmation> addConfirmationFor(AppState& state, FilterList list, const std::string& entry) {
  // An EnemyList entry lets nothing through.
  if (list == FilterList::Enemy) return std::nullopt;
  const std::string stored = caseFold(ascii::trimBlanks(entry));
  const auto lines = readListFile(listFilePath(state.folder, list)).value_or(std::vector<std::string>{});
  if (std::any_of(lines.begin(), lines.end(), [&stored](const std::string& line) { return caseFold(line) == stored; }))
    return std::nullopt;
  const auto enemies = readListFile(listFilePath(state.folder, FilterList::Enemy)).value_or(std::vector<std::string>{});
  const std::optional<EntryReach> reach = entryReach(list, stored, spamboxHeaders(state.folder.spamDir()), enemies);
  std::string reason = addConfirmationReason(stored, reach);
  if (reason.empty()) return std::nullopt;
  return AddConfirmation{stored, *reach, std::move(reason)};
}

std::string noSuchList() { return "Nothing was changed: there is no such list."; }

// All go through changeListFile on the event-loop thread, so a change never runs inside another.
void listChangeRoutesAdd(RouteHandlers& routes, AppState& state) {
  routes.listAdd = [&state](const std::string& name, const std::string& entry) {
    if (const auto list = listFromName(name)) listAdd(state.folder, state.log, *list, entry);
  };
  routes.listAddAsked = [&state](const std::string& name, const std::string& entry, bool confirmed) {
    const FilterList list = listFromName(name).value_or(FilterList::Friend);
    if (const auto asked = confirmed ? std::nullopt : addConfirmationFor(state, list, entry))
      return RouteHandlers::ListAddAnswer{
          HttpAnswer::html(listPage(frameOf(state), state.folder, state.log, name, ListPageView{"", asked})), ""};
    return RouteHandlers::ListAddAnswer{std::nullopt, listAdd(state.folder, state.log, list, entry)};
  };
  routes.listDelete = [&state](const std::string& type, const std::string& number) {
    const auto list = listFromName(type);
    return list ? listDeleteEntry(state.folder, state.log, *list, number) : noSuchList();
  };
  routes.listDeleteNamed = [&state](const std::string& type, const std::string& entry) {
    const auto list = listFromName(type);
    return list ? listDeleteNamed(state.folder, state.log, *list, entry) : noSuchList();
  };
}

void listAndConfigRoutesAdd(RouteHandlers& routes, AppState& state) {
  routes.listPage = [&state](const std::string& listName, const std::string& filter) {
    return HttpAnswer::html(listPage(frameOf(state), state.folder, state.log, listName, ListPageView{filter, {}}));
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
    const LiveSwitches switches{state.ckActive.isOn(), state.ckTestMode.isOn(), state.watchStatus()};
    return HttpAnswer::html(
        configPage(frameOf(state), state.settings, switches, oauth2PageState(state), state.bounds));
  };
}

}  // namespace

void pageRoutesAdd(RouteHandlers& routes, AppState& state) {
  boxRoutesAdd(routes, state);
  listChangeRoutesAdd(routes, state);
  listAndConfigRoutesAdd(routes, state);
}

}  // namespace grelvane
