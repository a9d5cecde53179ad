#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "base/settings.h"
#include "web/http_answer.h"
#include "web/login_page.h"
#include "web/login_throttle.h"
#include "web/message_fetch.h"
#include "web/route_handlers.h"
#include "web/routes.h"
#include "web/web_request.h"
#include "web/web_session.h"

namespace grelvane {

// What the routes read and change besides the request.
struct WebServices {
  Settings& settings;
  ProgramFolder folder;
  EventLog& log;
  WebSession& session;
  // Where the maker's message is fetched, and whose thread hears of the end.
  platform::WorkerThread& httpWorker;
  QObject* resultContext;
  // A filter run the user asked for, logged as such; `ended` runs on the event-loop thread once the run has ended.
  std::function<void(std::function<void()> ended)> filterOnRequest;
  std::function<void()> closeProgram;
  // The port the listener bound, which a request's Host may name; none: the port of the settings.
  std::function<int32_t()> boundPort = {};
  int messageFetchTimeoutMs = 5000;
  // Whether the program still waits for its mailbox (a first run): the login page is then the set-up form for a
  // browser on this machine. None: never.
  std::function<bool()> setupNeeded = {};
};

// The one gate of web requests: finds the route the request reaches (see routes.h), checks the session for a
// session route (and for a path that reaches none, before it is called unrecognised), runs the route and hands on
// its answer, which may come after dispatch has returned.
class RequestGate {
 public:
  RequestGate(WebServices services, RouteHandlers handlers);
  // The routes hold the gate's address.
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  // `reply` gets the answer, or none when the route ended the program.
  void dispatch(const WebRequest& request, Reply reply);

  // The login page with the notice (empty for a plain visit); while the program waits for its set-up, the set-up
  // form for a browser on this machine, and a page that says so for one elsewhere.
  HttpAnswer loginPage(const WebRequest& request, const std::string& notice);

  RouteHandlers handlers;
  LoginThrottle loginThrottle;

 private:
  std::vector<Route> routesDeclare();
  int32_t boundPort() const;
  void unloadMe(const Reply& reply);
  HttpAnswer logout();
  HttpAnswer index(const WebRequest& request);
  HttpAnswer login(const WebRequest& request);
  bool setupNeeded() const;
  HttpAnswer setupPage(const SetupFields& typed, const std::string& notice);
  void setup(const WebRequest& request, const Reply& reply);
  HttpAnswer sessionBegin(const std::string& account);
  HttpAnswer icon();
  HttpAnswer loginStyleSheet();  // shared by the login and set-up pages
  HttpAnswer addToList(const WebRequest& request);
  HttpAnswer deleteFromList(const WebRequest& request);
  void filterNow(Reply reply);
  // What a route whose work ends later runs at the end: the answer is `redirect` to a page of the session then.
  std::function<void()> redirectAtEnd(Reply reply, HttpAnswer (*redirect)(const std::string& sessionId));
  // The same for an action whose end brings a banner for the page.
  using BannerRedirect = HttpAnswer (*)(const std::string& sessionId, const std::string& banner);
  RouteHandlers::ActionDone bannerAtEnd(Reply reply, BannerRedirect redirect);
  HttpAnswer unrecognised(const WebRequest& request);

  WebServices services_;
  MessageFetch messageFetch_;
  std::vector<Route> routes_;
};

// The start position of the box pages: the number of the field "msg" (any case), rounded down; 0 when it is no
// number or does not fit in 16 bits; -1 without the field.
int16_t startPosition(const WebRequest& request);

}  // namespace grelvane
