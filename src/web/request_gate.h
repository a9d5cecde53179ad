#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "base/settings.h"
#include "web/http_answer.h"
#include "web/login_throttle.h"
#include "web/route_handlers.h"
#include "web/web_request.h"
#include "web/web_session.h"

namespace grelvane {

// What the routes read and change besides the request.
struct WebServices {
  Settings& settings;
  ProgramFolder folder;
  EventLog& log;
  WebSession& session;
  // A filter run the user asked for, logged as such; `ended` runs on the event-loop thread once the run has ended.
  std::function<void(std::function<void()> ended)> filterOnRequest;
  std::function<void()> closeProgram;
  int messageFetchTimeoutMs = 5000;
};

// The one gate of web requests: finds the first route whose name the path begins with (letter case ignored),
// checks the session between the public routes and the others, runs the route and hands on its answer, which may
// come after dispatch has returned.
class RequestGate {
 public:
  RequestGate(WebServices services, RouteHandlers handlers);

  // `reply` gets the answer, or none when the route ended the program.
  void dispatch(const WebRequest& request, Reply reply);

  // The login page with the notice (empty for a plain visit).
  HttpAnswer loginPage(const std::string& notice);

  RouteHandlers handlers;
  LoginThrottle loginThrottle;

  // The route action; each gets the request and hands its answer to the reply.
  using Action = void (RequestGate::*)(const WebRequest&, Reply);

 private:
  void unloadMe(const WebRequest& request, Reply reply);
  void logout(const WebRequest& request, Reply reply);
  void index(const WebRequest& request, Reply reply);
  void login(const WebRequest& request, Reply reply);
  void icon(const WebRequest& request, Reply reply);
  void oauth2Callback(const WebRequest& request, Reply reply);
  void inbox(const WebRequest& request, Reply reply);
  void emailView(const WebRequest& request, Reply reply);
  void spamboxBatch(const WebRequest& request, Reply reply);
  void inboxBatch(const WebRequest& request, Reply reply);
  void spambox(const WebRequest& request, Reply reply);
  void spamView(const WebRequest& request, Reply reply);
  void friendList(const WebRequest& request, Reply reply);
  void subjectList(const WebRequest& request, Reply reply);
  void enemyList(const WebRequest& request, Reply reply);
  void findInLists(const WebRequest& request, Reply reply);
  void config(const WebRequest& request, Reply reply);
  void configUpdate(const WebRequest& request, Reply reply);
  void addToList(const WebRequest& request, Reply reply);
  void deleteFromList(const WebRequest& request, Reply reply);
  void addToEnemies(const WebRequest& request, Reply reply);
  void addToFriends(const WebRequest& request, Reply reply);
  void filterNow(const WebRequest& request, Reply reply);
  void oauth2SignIn(const WebRequest& request, Reply reply);
  void oauth2DeviceSignIn(const WebRequest& request, Reply reply);
  HttpAnswer unrecognised(const WebRequest& request);
  HttpAnswer listPage(const std::string& listName);

  struct Route {
    const char* name;
    bool beforeSessionCheck;
    Action action;
  };
  static const Route kRoutes[];

  WebServices services_;
};

// The start position of the box pages: the number of the field "msg" (any case), rounded down; 0 when it is no
// number or does not fit in 16 bits; -1 without the field.
int16_t startPosition(const WebRequest& request);

}  // namespace grelvane
