#include "web/request_gate.h"

#include <QByteArray>
#include <cmath>

#include "base/ascii_text.h"
#include "base/numbers.h"
#include "filter/filter_lists.h"
#include "platform/user_notice.h"
#include "web/login_page.h"
#include "web/markup.h"
#include "web/text_helpers.h"

namespace grelvane {

const RequestGate::Route RequestGate::kRoutes[] = {
    {"UNLOADME", true, &RequestGate::unloadMe},
    {"LOGOUT.CGI", true, &RequestGate::logout},
    {"INDEX.HTM", true, &RequestGate::index},
    {"LOGIN.CGI", true, &RequestGate::login},
    {"grelvane.ico", true, &RequestGate::icon},
    {kOAuth2CallbackRoute, true, &RequestGate::oauth2Callback},
    {"DISPLAYINBOX.HTM", false, &RequestGate::inbox},
    {"DISPLAYEMAIL.CGI", false, &RequestGate::emailView},
    {"DELETERESTORE.CGI", false, &RequestGate::spamboxBatch},
    {"DELETE.CGI", false, &RequestGate::inboxBatch},
    {"DISPLAYSPAMBOX.HTM", false, &RequestGate::spambox},
    {"DISPLAYSPAM.CGI", false, &RequestGate::spamView},
    {"DISPLAYFRIENDLIST.HTM", false, &RequestGate::friendList},
    {"DISPLAYSUBJECTLIST.HTM", false, &RequestGate::subjectList},
    {"DISPLAYENEMYLIST.HTM", false, &RequestGate::enemyList},
    {"FINDINLISTS.HTM", false, &RequestGate::findInLists},
    {"CONFIG.HTM", false, &RequestGate::config},
    {"CONFIGUPDATE.CGI", false, &RequestGate::configUpdate},
    {"ADDTOLIST.CGI", false, &RequestGate::addToList},
    {"DELETEFROMLIST.CGI", false, &RequestGate::deleteFromList},
    {"ADD2BLACK.CGI", false, &RequestGate::addToEnemies},
    {"ADD2WHITE.CGI", false, &RequestGate::addToFriends},
    {"MAILFILTER.CGI", false, &RequestGate::filterNow},
    {"OAUTH2SIGNIN.CGI", false, &RequestGate::oauth2SignIn},
    {"OAUTH2DEVICE.CGI", false, &RequestGate::oauth2DeviceSignIn},
};

namespace {

// A type text as sent goes back into a script's address: only letters, digits and "-._~" stay as they are.
std::string addressSafe(const std::string& text) {
  return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

// The message views pass the fixed decoding table over the page they give.
AnswerSink fixedTableDecoded(Reply reply) {
  return [reply = std::move(reply)](HttpAnswer answer) {
    answer.body = urlDecode(std::move(answer.body));
    reply(std::move(answer));
  };
}

}  // namespace

RequestGate::RequestGate(WebServices services, RouteHandlers handlers)
    : handlers(std::move(handlers)), services_(std::move(services)) {}

void RequestGate::dispatch(const WebRequest& request, Reply reply) {
  bool sessionChecked = false;
  for (const Route& route : kRoutes) {
    if (!route.beforeSessionCheck && !sessionChecked) {
      if (!services_.session.validFor(request.path))
        return reply(loginPage(sessionEndedNotice(services_.settings.SESSION_MIN)));
      sessionChecked = true;
    }
    if (!ascii::startsWithIgnoringCase(request.path, route.name)) continue;
    // From another machine the name counts as not matched.
    if (route.action == &RequestGate::unloadMe && !request.fromLoopback) continue;
    return (this->*route.action)(request, std::move(reply));
  }
  reply(unrecognised(request));
}

HttpAnswer RequestGate::loginPage(const std::string& notice) {
  const LoginPageSource source{services_.folder.dataDir(), services_.folder.root + "/message.txt",
                               services_.settings.MESSAGE_SERVER, services_.messageFetchTimeoutMs};
  return HttpAnswer::html(loginPageBuild(source, services_.session, notice));
}

void RequestGate::unloadMe(const WebRequest&, Reply reply) {
  if (services_.closeProgram) services_.closeProgram();
  reply(std::nullopt);
}

void RequestGate::logout(const WebRequest&, Reply reply) {
  services_.session.end();
  services_.log.LogWindowAdd("Logout");
  reply(startPageRedirect());
}

void RequestGate::index(const WebRequest& request, Reply reply) {
  const auto paused = loginThrottle.pausedFor(request.peerAddress);
  reply(loginPage(paused > paused.zero() ? loginPausedNotice(paused) : ""));
}

void RequestGate::login(const WebRequest& request, Reply reply) {
  // While paused, not even the right password gets in.
  if (const auto paused = loginThrottle.pausedFor(request.peerAddress); paused > paused.zero())
    return reply(loginPage(loginPausedNotice(paused)));
  const std::string account = request.field("POP_ACCOUNT");
  if (!loginAccepted(account, request.field("POP_PASSWORD"), services_.settings.POP_ACCOUNT,
                     services_.settings.POP_PASSWORD)) {
    const auto pause = loginThrottle.failed(request.peerAddress);
    services_.log.LogWindowAdd("Bad login: " + account);
    if (pause > pause.zero())
      services_.log.LogWindowAdd("**" + std::to_string(LoginThrottle::kFailuresBeforePause) + " failed log-ins from " +
                                 request.peerAddress + ": its log-ins are paused for " + pauseMinutesText(pause) + ".");
    return reply(alertBackAnswer("Login incorrect!"));
  }
  loginThrottle.succeeded(request.peerAddress);
  services_.session.begin();
  services_.log.LogWindowAdd("Successful login: " + account);
  reply(loginRedirect(services_.session.sessionId));
}

void RequestGate::icon(const WebRequest&, Reply reply) {
  reply(HttpAnswer::withType(fileReadAll(services_.folder.dataFile("grelvane.ico")), "image/x-icon"));
}

void RequestGate::oauth2Callback(const WebRequest& request, Reply reply) {
  handlers.oauth2Callback(request, std::move(reply));
}

void RequestGate::inbox(const WebRequest& request, Reply reply) {
  handlers.inboxPage(startPosition(request), std::move(reply));
}

void RequestGate::emailView(const WebRequest& request, Reply reply) {
  handlers.emailPage(request.firstQueryValue(), fixedTableDecoded(std::move(reply)));
}

void RequestGate::spamboxBatch(const WebRequest& request, Reply reply) {
  handlers.spamboxBatch(request, [&session = services_.session, reply = std::move(reply)] {
    reply(spamboxRedirect(session.sessionId));
  });
}

void RequestGate::inboxBatch(const WebRequest& request, Reply reply) {
  handlers.inboxBatch(request, [&session = services_.session, reply = std::move(reply)] {
    reply(inboxRedirect(session.sessionId));
  });
}

void RequestGate::spambox(const WebRequest& request, Reply reply) {
  reply(handlers.spamboxPage(startPosition(request)));
}

void RequestGate::spamView(const WebRequest& request, Reply reply) {
  fixedTableDecoded(std::move(reply))(handlers.spamPage(request.firstQueryValue()));
}

void RequestGate::friendList(const WebRequest&, Reply reply) { reply(handlers.listPage("FriendList")); }
void RequestGate::subjectList(const WebRequest&, Reply reply) { reply(handlers.listPage("SubjectList")); }
void RequestGate::enemyList(const WebRequest&, Reply reply) { reply(handlers.listPage("EnemyList")); }

void RequestGate::findInLists(const WebRequest& request, Reply reply) {
  reply(handlers.findPage(request.field("findinlists")));
}

void RequestGate::config(const WebRequest&, Reply reply) { reply(handlers.configPage()); }

void RequestGate::configUpdate(const WebRequest& request, Reply reply) {
  handlers.configUpdate(request, std::move(reply));
}

void RequestGate::addToList(const WebRequest& request, Reply reply) {
  const std::string type = request.field("type");
  const std::optional<FilterList> list = listFromName(type);
  if (list) handlers.listAdd(listName(*list), request.field("addtolist"));
  reply(listPageRedirect(addressSafe(list ? type : "FriendList"), services_.session.sessionId));
}

void RequestGate::deleteFromList(const WebRequest& request, Reply reply) {
  const std::string type = request.field("type");
  handlers.listDelete(type, request.field("deletefromlist"));
  reply(listPageRedirect(addressSafe(type), services_.session.sessionId));
}

void RequestGate::addToEnemies(const WebRequest& request, Reply reply) {
  handlers.listAdd("EnemyList", request.field("ADDTOLIST"));
  reply(backAnswer());
}

void RequestGate::addToFriends(const WebRequest& request, Reply reply) {
  handlers.listAdd("FriendList", request.field("ADDTOLIST"));
  reply(backAnswer());
}

void RequestGate::filterNow(const WebRequest&, Reply reply) {
  auto answer = [&session = services_.session, reply = std::move(reply)] { reply(spamboxRedirect(session.sessionId)); };
  if (services_.filterOnRequest) services_.filterOnRequest(std::move(answer));
  else answer();
}

void RequestGate::oauth2SignIn(const WebRequest& request, Reply reply) { reply(handlers.oauth2SignIn(request)); }

void RequestGate::oauth2DeviceSignIn(const WebRequest& request, Reply reply) {
  handlers.oauth2DeviceSignIn(request, std::move(reply));
}

HttpAnswer RequestGate::unrecognised(const WebRequest& request) {
  services_.log.LogWindowAdd("***Unrecognized page: " + pathForTheLog(request.path));
  platform::beep();
  return HttpAnswer::html("<html><body><h3>Unrecognized page: " + markup::text(request.path) + "</h3>" +
                          "<p>If problem persists, contact developer.</p></body></html>");
}

int16_t startPosition(const WebRequest& request) {
  if (!request.hasField("msg")) return -1;
  const std::optional<double> number = numbers::strictRead(request.field("msg"));
  if (!number) return 0;
  const double whole = std::floor(*number);
  return numbers::fitsInt16(whole) ? static_cast<int16_t>(whole) : 0;
}


}  // namespace grelvane
