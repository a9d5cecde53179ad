/*
 * Decides which code answers a web request and sends the answer through a reply callback. Dispatch
 * tests the Host header, finds the route, checks the session and then the request's origin, and
 * after that runs the action from the route table built in the constructor. The handlers make most
 * pages and carry out the changes; the gate adds login, set-up, redirects and banners. An action's
 * outcome travels as text in a redirect and is shown by the page that the browser loads next.
 * Since a reply may come after dispatch has returned, the callbacks own their copy of it and read
 * the session id when the work ends.
 */
#include "web/request_gate.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "base/numbers.h"
#include "filter/filter_lists.h"
#include "platform/user_notice.h"
#include "web/allowed_hosts.h"
#include "web/http_arrival.h"
#include "web/login_page.h"
#include "web/markup.h"
#include "web/page_frame.h"
#include "web/request_origin.h"
#include "web/text_helpers.h"

namespace grelvane {

namespace {

// A type text as sent goes back into a script's address: only letters, digits and "-._~" stay as they are.
std::string addressSafe(const std::string& text) {
  // Without this, a character such as "&" in the type would start a new field in the redirect's
  // address: "a&b" becomes "a%26b".
  return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

// The routes that end, begin or change something: another site's page must not set them off.
bool changesSomething(const Route& route) {
  // The names are compared exactly, letter case included, so they must be spelled as in
  // routesDeclare. A new route that changes something has to be added here, or dispatch skips the
  // origin test for it. The OAuth2 callback is not listed because the provider's site is what
  // sends the browser there.
  constexpr std::string_view kChanging[] = {
      "UNLOADME",         "LOGOUT.CGI",    "LOGIN.CGI",          "DELETERESTORE.CGI", "DELETE.CGI",
      "CONFIGUPDATE.CGI", "ADDTOLIST.CGI", "DELETEFROMLIST.CGI", "ADD2BLACK.CGI",     "ADD2WHITE.CGI",
      "MAILFILTER.CGI",   "OAUTH2SIGNIN.CGI", "OAUTH2DEVICE.CGI",   "NOTSPAM.CGI",       "ISSPAM.CGI",
      "SETUP.CGI"};
  return std::find(std::begin(kChanging), std::end(kChanging), route.name) != std::end(kChanging);
}

using Banners = std::vector<std::pair<std::string, std::string>>;  // marker, banner

// A page shows the banners that an action's redirect brought along, each in place of its marker.
AnswerSink withBanners(Reply reply, const Banners& banners) {
  Banners shown;
  // The markup is made now and kept in the callback, which may run after the request and its
  // fields are gone. An empty note gives empty markup, so its marker is still taken out of the
  // page.
  for (const auto& [marker, banner] : banners) shown.emplace_back(marker, bannerMarkup(banner));
  return [reply = std::move(reply), shown = std::move(shown)](HttpAnswer answer) {
    for (const auto& [marker, markup] : shown) markerReplace(answer.body, marker, markup);
    reply(std::move(answer));
  };
}

// The page's banner in place of top.inc's marker.
AnswerSink withBanner(Reply reply, const std::string& banner) {
  return withBanners(std::move(reply), {{"<!--SSBANNER-->", banner}});
}

// The settings page: the update's banner at the top, each server's beside its fields.
AnswerSink withSettingsBanners(Reply reply, const WebRequest& request) {
  return withBanners(std::move(reply), {{"<!--SSBANNER-->", request.field("note")},
                                        {"<!--SSPOPBANNER-->", request.field("popnote")},
                                        {"<!--SSSMTPBANNER-->", request.field("smtpnote")}});
}

// A route that answers at once with what `build` makes of the request.
template <class Build>
std::function<void(const WebRequest&, Reply)> now(Build build) {
  // The answer is sent before the action returns, so this suits builders that need not wait for
  // other work. The builder is copied into the action and used again for each request.
  return [build](const WebRequest& request, const Reply& reply) { reply(build(request)); };
}

}  // namespace

// Members are initialized in the order the class declares them, not in the order written here. The
// fetch needs services_ to be filled already, and the routes refer to the handlers member, so both
// must stay declared after what they use.
RequestGate::RequestGate(WebServices services, RouteHandlers handlers)
    : handlers(std::move(handlers)),
      services_(std::move(services)),
      messageFetch_(services_.httpWorker, services_.resultContext),
      routes_(routesDeclare()) {}

std::vector<Route> RequestGate::routesDeclare() {
  using enum Access;
  using enum Method;
  // This refers to the member, not to a local copy. A lambda that captures h by reference is
  // therefore bound to the gate's own handlers and stays valid after this function returns.
  RouteHandlers& h = handlers;
  using In = const WebRequest&;
  using Out = const Reply&;
  // Each entry holds the name, who may reach it, the method and the action. Handlers that may wait
  // are given the sink itself: the Inbox page gets one already wrapped with its banner. Handlers
  // that return a page, such as the SpamBox one, have the result passed to the wrapped sink at
  // once. Batch and spam-marking actions get a callback that turns their banner into a redirect.
  return {
      {"UNLOADME", Loopback, Any, [this](In, Out out) { unloadMe(out); }},
      {"LOGOUT.CGI", Public, Any, now([this](In) { return logout(); })},
      {"INDEX.HTM", Public, Any, now([this](In in) { return index(in); })},
      {"LOGIN.CGI", Public, Post, now([this](In in) { return login(in); })},
      {"SETUP.CGI", Loopback, Post, [this](In in, Out out) { setup(in, out); }},
      {"grelvane.ico", Public, Any, now([this](In) { return icon(); })},
      {"login.css", Public, Any, now([this](In) { return loginStyleSheet(); })},
      {kOAuth2CallbackRoute, Public, Any, [&h](In in, Out out) { h.oauth2Callback(in, out); }},
      {"DISPLAYINBOX.HTM", Session, Any,
       [&h](In in, Out out) { h.inboxPage(startPosition(in), in.field("q"), withBanner(out, in.field("note"))); }},
      {"DISPLAYEMAIL.CGI", Session, Any,
       [&h](In in, Out out) { h.emailPage(in.firstQueryValue(), out); }},
      {"DELETERESTORE.CGI", Session, Any,
       [this](In in, Out out) { handlers.spamboxBatch(in, bannerAtEnd(out, spamboxRedirect)); }},
      {"DELETE.CGI", Session, Any,
       [this](In in, Out out) { handlers.inboxBatch(in, bannerAtEnd(out, inboxRedirect)); }},
      {"NOTSPAM.CGI", Session, Post,
       [this](In in, Out out) { handlers.notSpam(in.field("fn"), bannerAtEnd(out, spamboxRedirect)); }},
      {"ISSPAM.CGI", Session, Post,
       [this](In in, Out out) { handlers.isSpam(in.field("uidl"), bannerAtEnd(out, inboxRedirect)); }},
      {"DISPLAYSPAMBOX.HTM", Session, Any,
       [&h](In in, Out out) { withBanner(out, in.field("note"))(h.spamboxPage(startPosition(in), in.field("q"))); }},
      {"DISPLAYSPAM.CGI", Session, Any, now([&h](In in) { return h.spamPage(in.firstQueryValue()); })},
      {"DISPLAYFRIENDLIST.HTM", Session, Any,
       [&h](In in, Out out) { withBanner(out, in.field("note"))(h.listPage("FriendList", in.field("filter"))); }},
      {"DISPLAYSUBJECTLIST.HTM", Session, Any,
       [&h](In in, Out out) { withBanner(out, in.field("note"))(h.listPage("SubjectList", in.field("filter"))); }},
      {"DISPLAYENEMYLIST.HTM", Session, Any,
       [&h](In in, Out out) { withBanner(out, in.field("note"))(h.listPage("EnemyList", in.field("filter"))); }},
      {"FINDINLISTS.HTM", Session, Any, now([&h](In in) { return h.findPage(in.field("findinlists")); })},
      {"CONFIG.HTM", Session, Any, [&h](In in, Out out) { withSettingsBanners(out, in)(h.configPage()); }},
      {"CONFIGUPDATE.CGI", Session, Any, [&h](In in, Out out) { h.configUpdate(in, out); }},
      {"ADDTOLIST.CGI", Session, Any, now([this](In in) { return addToList(in); })},
      {"DELETEFROMLIST.CGI", Session, Any, now([this](In in) { return deleteFromList(in); })},
      {"ADD2BLACK.CGI", Session, Any,
       now([&h](In in) { h.listAdd("EnemyList", in.field("ADDTOLIST")); return backAnswer(); })},
      {"ADD2WHITE.CGI", Session, Any,
       now([&h](In in) { h.listAdd("FriendList", in.field("ADDTOLIST")); return backAnswer(); })},
      {"MAILFILTER.CGI", Session, Any, [this](In, Out out) { filterNow(out); }},
      {"OAUTH2SIGNIN.CGI", Session, Any, now([&h](In in) { return h.oauth2SignIn(in); })},
      {"OAUTH2DEVICE.CGI", Session, Any, [&h](In in, Out out) { h.oauth2DeviceSignIn(in, out); }},
  };
}

int32_t RequestGate::boundPort() const {
  // Asked at each call and not stored, so a port bound after the gate was built still counts.
  return services_.boundPort ? services_.boundPort() : services_.settings.listenPort;
}

void RequestGate::dispatch(const WebRequest& request, Reply reply) {
  // A page whose own name was made to point at this machine must not be served as if it were this machine's.
  if (const std::optional<std::string> host = headerField(request.text, "Host");
      host && !hostAllowed(*host, services_.settings.HTTP_HOSTS, boundPort()))
    return reply(misdirectedAnswer());
  const Route* route = routeFor(routes_, request);
  // A path without a route goes through the session check too: a visitor with no valid session
  // gets the login page, and only one with a session is told that the page is unknown. Public and
  // Loopback routes pass this block by.
  if (!route || route->access == Access::Session) {
    if (!services_.session.validFor(request.path))
      return reply(loginPage(request, sessionEndedNotice(services_.settings.SESSION_MIN)));
    if (!route) return reply(unrecognised(request));
  }
  // The route is known to exist from here on. Routes that only show something skip the origin
  // test, so following a link to them from another site still works.
  if (changesSomething(*route) && fromAnotherSite(request.text, services_.settings.HTTP_HOSTS, boundPort())) {
    services_.log.LogWindowAdd("**Refused a request from another site's page: " + pathForTheLog(request.path));
    return reply(crossSiteRefusal());
  }
  // The reply is handed over for good; nothing after this line may use it.
  route->action(request, std::move(reply));
}

// Shows the message fetched last and fetches the next one meanwhile.
HttpAnswer RequestGate::loginPage(const WebRequest& request, const std::string& notice) {
  // Asked once, so that the choice of page and the choice of notice below rest on the same answer.
  const bool setupWaits = setupNeeded();
  if (setupWaits && request.fromLoopback) {
    const Settings& now = services_.settings;
    // The values are matched to the fields of SetupFields by position, so a change of order there
    // must be repeated here. The form starts from the saved settings, with the third value left
    // blank.
    HttpAnswer form = setupPage(
        {now.POP_SERVER, now.POP_ACCOUNT, "", now.EMAIL_ADDRESS, now.SMTP_SERVER, now.ALLOW_PLAIN_TEXT}, "");
    // An empty body means that the form could not be built; the code then falls through to the
    // ordinary login page. Returning the form here also means that no message fetch is started.
    if (!form.body.empty()) return form;
  }
  const LoginPageSource source{services_.folder.dataDir(), services_.folder.root + "/message.txt"};
  // Outside set-up the caller's notice is shown. During set-up it is dropped: a browser on this
  // machine gets here only if the form came out empty and is told so, and one elsewhere gets the
  // other set-up notice.
  const std::string shown = !setupWaits ? notice : request.fromLoopback ? kSetupPageMissingNotice : kSetUpHereNotice;
  HttpAnswer page = HttpAnswer::html(loginPageBuild(source, services_.session, shown));
  // HTTPS where the server offers it.
  const std::string& server = services_.settings.MESSAGE_SERVER;
  // Started after the page was built, so this visit shows the file as it was and the new message
  // serves a later one. The https address is listed before the http one.
  messageFetch_.start({messageAddress(server, "https"), messageAddress(server, "http")}, source.messageFile,
                      services_.messageFetchTimeoutMs);
  return page;
}

void RequestGate::unloadMe(const Reply& reply) {
  // The reply follows the call, so closeProgram has to return for the caller to learn that there
  // is no answer.
  if (services_.closeProgram) services_.closeProgram();
  reply(std::nullopt);
}

HttpAnswer RequestGate::logout() {
  services_.session.end();
  services_.log.LogWindowAdd("Logout");
  return startPageRedirect();
}

HttpAnswer RequestGate::index(const WebRequest& request) {
  const auto paused = loginThrottle.pausedFor(request.peerAddress);
  return loginPage(request, paused > paused.zero() ? loginPausedNotice(paused) : "");
}

HttpAnswer RequestGate::login(const WebRequest& request) {
  // While paused, not even the right password gets in.
  if (const auto paused = loginThrottle.pausedFor(request.peerAddress); paused > paused.zero())
    return loginPage(request, loginPausedNotice(paused));
  // Reached only outside a pause, so an attempt made during one is neither compared with the
  // password nor counted by failed().
  const std::string account = request.field("POP_ACCOUNT");
  if (!loginAccepted(account, request.field("POP_PASSWORD"), services_.settings.POP_ACCOUNT,
                     services_.settings.POP_PASSWORD)) {
    const auto pause = loginThrottle.failed(request.peerAddress);
    services_.log.LogWindowAdd("Bad login: " + account);
    // A zero pause means that this failure did not start one, so the extra log line is written
    // only when log-ins are really paused. The browser gets the same "Login incorrect!" either way
    // and sees the pause notice on its next try.
    if (pause > pause.zero())
      services_.log.LogWindowAdd("**" + std::to_string(LoginThrottle::kFailuresBeforePause) + " failed log-ins from " +
                                 request.peerAddress + ": its log-ins are paused for " + pauseMinutesText(pause) + ".");
    return alertBackAnswer("Login incorrect!");
  }
  loginThrottle.succeeded(request.peerAddress);
  return sessionBegin(account);
}

HttpAnswer RequestGate::sessionBegin(const std::string& account) {
  // The session must begin before the redirect is made, because the redirect carries the new id.
  services_.session.begin();
  services_.log.LogWindowAdd("Successful login: " + account);
  return loginRedirect(services_.session.sessionId);
}

bool RequestGate::setupNeeded() const { return services_.setupNeeded && services_.setupNeeded(); }

HttpAnswer RequestGate::setupPage(const SetupFields& typed, const std::string& notice) {
  return HttpAnswer::html(setupPageBuild(services_.folder.dataDir(), typed, notice));
}

// Once the settings are saved, the browser that set them up is logged in, as by the login form. A refusal shows
// the form again with what was typed, except the password.
void RequestGate::setup(const WebRequest& request, const Reply& reply) {
  // A form sent again after set-up has finished ends here, so it cannot overwrite the stored
  // settings.
  if (!setupNeeded()) return reply(loginPage(request, ""));
  SetupFields typed = setupFieldsFrom(request);
  // The callback may run after this method has returned, so it holds its own copies of the typed
  // fields and the reply. It is mutable because the password is cleared in its copy.
  handlers.firstRunSetup(typed, [this, typed, reply](const SetupOutcome& outcome) mutable {
    if (outcome.loggedIn) {
      // The redirect that this returns is dropped on purpose: after set-up the browser goes to the
      // SpamBox page with the outcome as its banner, not where the login form leads.
      sessionBegin(typed.POP_ACCOUNT);
      return reply(spamboxRedirect(services_.session.sessionId, outcome.text));
    }
    typed.POP_PASSWORD.clear();
    reply(setupPage(typed, outcome.text));
  });
}

HttpAnswer RequestGate::icon() {
  // Read from disk at each request, so a replaced file is served without a restart.
  return HttpAnswer::withType(fileReadAll(services_.folder.dataFile("grelvane.ico")), "image/x-icon");
}

HttpAnswer RequestGate::loginStyleSheet() {
  return HttpAnswer::withType(fileReadAll(services_.folder.dataFile("login.css")), "text/css; charset=utf-8");
}

HttpAnswer RequestGate::addToList(const WebRequest& request) {
  const std::string type = request.field("type");
  const std::optional<FilterList> list = listFromName(type);
  const std::string& sessionId = services_.session.sessionId;
  // An unknown type has no page of its own to return to, so the FriendList page carries the
  // message.
  if (!list) return listPageRedirect("FriendList", sessionId, "Nothing was added: there is no such list.");
  // Only the confirmation's own form confirms, never a link.
  const bool confirmed = request.method == Method::Post && request.field("confirm") == "1";
  // The handler gets the list's own name, not the text as sent. An unconfirmed request is passed
  // on as well, and the handler decides whether to ask.
  RouteHandlers::ListAddAnswer answer = handlers.listAddAsked(listName(*list), request.field("addtolist"), confirmed);
  // The confirmation page is the answer itself; a redirect would lose the entry that is waiting
  // for the user's yes.
  if (answer.confirmation) return std::move(*answer.confirmation);
  return listPageRedirect(addressSafe(type), sessionId, answer.banner);
}

HttpAnswer RequestGate::deleteFromList(const WebRequest& request) {
  // Three cases follow. Without an "entry" field, the number in "deletefromlist" chooses what to
  // delete; with one, a POST deletes by text, and another method deletes nothing and says so in
  // the banner. An entry that is present but empty still counts as named.
  const std::string type = request.field("type");
  // The page's buttons post the entry; a link naming one deletes nothing.
  const bool named = request.hasField("entry");
  const std::string banner =
      !named ? handlers.listDelete(type, request.field("deletefromlist"))
      : request.method == Method::Post ? handlers.listDeleteNamed(type, request.field("entry"))
                                       : "Nothing was deleted: an entry is deleted by its button on the list page.";
  return listPageRedirect(addressSafe(type), services_.session.sessionId, banner);
}

void RequestGate::filterNow(Reply reply) {
  // Takes over the reply before the branch, so both paths end in the same redirect: after the run
  // where a filter is set, at once where none is.
  std::function<void()> ended = redirectAtEnd(std::move(reply), spamboxRedirect);
  if (services_.filterOnRequest) services_.filterOnRequest(std::move(ended));
  else ended();
}

std::function<void()> RequestGate::redirectAtEnd(Reply reply, HttpAnswer (*redirect)(const std::string&)) {
  // The session's id as it is when the work ends; the session outlives the gate.
  return [&session = services_.session, reply = std::move(reply), redirect] { reply(redirect(session.sessionId)); };
}

RouteHandlers::ActionDone RequestGate::bannerAtEnd(Reply reply, BannerRedirect redirect) {
  // Captures the session and not the gate or the id. If the id changes while a batch is running,
  // the redirect carries the new one.
  return [&session = services_.session, reply = std::move(reply), redirect](const std::string& banner) {
    reply(redirect(session.sessionId, banner));
  };
}

HttpAnswer RequestGate::unrecognised(const WebRequest& request) {
  services_.log.LogWindowAdd("***Unrecognized page: " + pathForTheLog(request.path));
  platform::beep();
  std::string shownPath = request.path;
  const std::string& id = services_.session.sessionId;
  // With the id "abc", a path "x.htm?abc" is shown as "x.htm?…", so the page does not display a
  // live session id. The test for an empty id leaves the path alone when there is nothing to take
  // out.
  if (!id.empty()) shownPath = replaceAllIgnoringCase(std::move(shownPath), id, "…");
  HttpAnswer answer = HttpAnswer::html(notFoundPageBuild(services_.folder.dataDir(), shownPath));
  // Replaces the status that came with the HTML answer, so the browser gets the page together with
  // a 404.
  answer.status = "404 Not Found";
  return answer;
}

int16_t startPosition(const WebRequest& request) {
  if (!request.hasField("msg")) return -1;
  const std::optional<double> number = numbers::strictRead(request.field("msg"));
  if (!number) return 0;
  const double whole = std::floor(*number);
  // The range is tested before the cast because converting a double that does not fit the integer
  // type is undefined. So "12.7" gives 12, while "40000" is above 32767 and gives 0.
  return numbers::fitsInt16(whole) ? static_cast<int16_t>(whole) : 0;
}


}  // namespace grelvane
