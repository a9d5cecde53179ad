#include "web/request_gate.h"

#include <QByteArray>
#include <cmath>

#include "base/ascii_text.h"
#include "base/numbers.h"
#include "filter/filter_lists.h"
#include "platform/user_notice.h"
#include "web/login_page.h"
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

// The message key of the views: the path's text after the first "=" up to the next "&".
std::string messageKey(const std::string& path) { return formDecode(textBetween(path, "=", "&")); }

// A type text as sent goes back into a script's address: only letters, digits and "-._~" stay as they are.
std::string addressSafe(const std::string& text) {
  return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

// The message views pass the fixed decoding table over the page they give.
HttpAnswer fixedTableDecoded(HttpAnswer answer) {
  answer.body = urlDecode(std::move(answer.body));
  return answer;
}

}  // namespace

RequestGate::RequestGate(WebServices services, RouteHandlers handlers)
    : handlers(std::move(handlers)), services_(std::move(services)) {}

std::optional<HttpAnswer> RequestGate::dispatch(const WebRequest& request) {
  bool sessionChecked = false;
  for (const Route& route : kRoutes) {
    if (!route.beforeSessionCheck && !sessionChecked) {
      if (!services_.session.validFor(request.path)) return loginPage(sessionEndedNotice(services_.settings.SESSION_MIN));
      sessionChecked = true;
    }
    if (!ascii::startsWithIgnoringCase(request.path, route.name)) continue;
    // From another machine the name counts as not matched.
    if (route.action == &RequestGate::unloadMe && !request.fromLoopback) continue;
    return (this->*route.action)(request);
  }
  return unrecognised(request);
}

HttpAnswer RequestGate::loginPage(const std::string& notice) {
  const LoginPageSource source{services_.folder.dataDir(), services_.folder.root + "/message.txt",
                               services_.settings.MESSAGE_SERVER, services_.messageFetchTimeoutMs};
  return HttpAnswer::html(loginPageBuild(source, services_.session, notice));
}

std::optional<HttpAnswer> RequestGate::unloadMe(const WebRequest&) {
  if (services_.closeProgram) services_.closeProgram();
  return std::nullopt;
}

std::optional<HttpAnswer> RequestGate::logout(const WebRequest&) {
  services_.session.end();
  services_.log.LogWindowAdd("Logout");
  return startPageRedirect();
}

std::optional<HttpAnswer> RequestGate::index(const WebRequest&) { return loginPage(""); }

std::optional<HttpAnswer> RequestGate::login(const WebRequest& request) {
  const std::string account = request.field("POP_ACCOUNT");
  if (!loginAccepted(account, request.field("POP_PASSWORD"), services_.settings.POP_ACCOUNT,
                     services_.settings.POP_PASSWORD)) {
    services_.log.LogWindowAdd("Bad login: " + account);
    return alertBackAnswer("Login incorrect!");
  }
  services_.session.begin();
  services_.log.LogWindowAdd("Successful login: " + account);
  return loginRedirect(services_.session.sessionId);
}

std::optional<HttpAnswer> RequestGate::icon(const WebRequest&) {
  return HttpAnswer::withType(fileReadAll(services_.folder.dataFile("grelvane.ico")), "image/x-icon");
}

std::optional<HttpAnswer> RequestGate::oauth2Callback(const WebRequest& request) {
  return handlers.oauth2Callback(request);
}

std::optional<HttpAnswer> RequestGate::inbox(const WebRequest& request) {
  return handlers.inboxPage(startPositionFromPath(request.path));
}

std::optional<HttpAnswer> RequestGate::emailView(const WebRequest& request) {
  return fixedTableDecoded(handlers.emailPage(messageKey(request.path)));
}

std::optional<HttpAnswer> RequestGate::spamboxBatch(const WebRequest& request) {
  handlers.spamboxBatch(request);
  return spamboxRedirect(services_.session.sessionId);
}

std::optional<HttpAnswer> RequestGate::inboxBatch(const WebRequest& request) {
  handlers.inboxBatch(request);
  return inboxRedirect(services_.session.sessionId);
}

std::optional<HttpAnswer> RequestGate::spambox(const WebRequest& request) {
  return handlers.spamboxPage(startPositionFromPath(request.path));
}

std::optional<HttpAnswer> RequestGate::spamView(const WebRequest& request) {
  return fixedTableDecoded(handlers.spamPage(messageKey(request.path)));
}

HttpAnswer RequestGate::listPage(const std::string& listName) {
  return handlers.listPage(listName);
}

std::optional<HttpAnswer> RequestGate::friendList(const WebRequest&) { return listPage("FriendList"); }
std::optional<HttpAnswer> RequestGate::subjectList(const WebRequest&) { return listPage("SubjectList"); }
std::optional<HttpAnswer> RequestGate::enemyList(const WebRequest&) { return listPage("EnemyList"); }

std::optional<HttpAnswer> RequestGate::findInLists(const WebRequest& request) {
  return handlers.findPage(request.field("findinlists"));
}

std::optional<HttpAnswer> RequestGate::config(const WebRequest&) {
  return handlers.configPage();
}

std::optional<HttpAnswer> RequestGate::configUpdate(const WebRequest& request) {
  return handlers.configUpdate(request);
}

std::optional<HttpAnswer> RequestGate::addToList(const WebRequest& request) {
  const std::string type = request.field("type");
  const std::optional<FilterList> list = listFromName(type);
  if (list) handlers.listAdd(listName(*list), request.field("addtolist"));
  return listPageRedirect(addressSafe(list ? type : "FriendList"), services_.session.sessionId);
}

std::optional<HttpAnswer> RequestGate::deleteFromList(const WebRequest& request) {
  const std::string type = request.field("type");
  handlers.listDelete(type, request.field("deletefromlist"));
  return listPageRedirect(addressSafe(type), services_.session.sessionId);
}

std::optional<HttpAnswer> RequestGate::addToEnemies(const WebRequest& request) {
  handlers.listAdd("EnemyList", request.field("ADDTOLIST"));
  return backAnswer();
}

std::optional<HttpAnswer> RequestGate::addToFriends(const WebRequest& request) {
  handlers.listAdd("FriendList", request.field("ADDTOLIST"));
  return backAnswer();
}

std::optional<HttpAnswer> RequestGate::filterNow(const WebRequest&) {
  if (services_.filterOnRequest) services_.filterOnRequest();
  return spamboxRedirect(services_.session.sessionId);
}

std::optional<HttpAnswer> RequestGate::oauth2SignIn(const WebRequest& request) {
  return handlers.oauth2SignIn(request);
}

std::optional<HttpAnswer> RequestGate::oauth2DeviceSignIn(const WebRequest& request) {
  return handlers.oauth2DeviceSignIn(request);
}

HttpAnswer RequestGate::unrecognised(const WebRequest& request) {
  services_.log.LogWindowAdd("***Unrecognized page: " + request.path);
  platform::beep();
  std::string shown = request.path;
  return HttpAnswer::html("<html><body><h3>Unrecognized page: " + htmlEscape(shown) + "</h3>" +
                          "<p>If problem persists, contact developer.</p></body></html>");
}

int16_t startPositionFromPath(const std::string& path) {
  const std::size_t at = ascii::findIgnoringCase(path, "MSG=");
  if (at == std::string::npos) return -1;
  const std::optional<double> number = numbers::strictRead(formDecode(path.substr(at + 4)));
  if (!number) return 0;
  const double whole = std::floor(*number);
  return numbers::fitsInt16(whole) ? static_cast<int16_t>(whole) : 0;
}


}  // namespace grelvane
