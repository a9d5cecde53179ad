#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/event_log.h"
#include "base/program_folder.h"
#include "base/settings.h"
#include "web/http_answer.h"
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
  // A filter run the user asked for, logged as such.
  std::function<void()> filterOnRequest;
  std::function<void()> closeProgram;
  int messageFetchTimeoutMs = 5000;
};

// The one gate of web requests: finds the first route whose name the path begins with (letter case ignored),
// checks the session between the public routes and the others, runs the route and gives its answer.
class RequestGate {
 public:
  RequestGate(WebServices services, RouteHandlers handlers);

  // The answer, or none when the route ended the program.
  std::optional<HttpAnswer> dispatch(const WebRequest& request);

  // The login page with the notice (empty for a plain visit).
  HttpAnswer loginPage(const std::string& notice);

  RouteHandlers handlers;

  // The route action; each gets the request and gives the answer.
  using Action = std::optional<HttpAnswer> (RequestGate::*)(const WebRequest&);

 private:
  std::optional<HttpAnswer> unloadMe(const WebRequest& request);
  std::optional<HttpAnswer> logout(const WebRequest& request);
  std::optional<HttpAnswer> index(const WebRequest& request);
  std::optional<HttpAnswer> login(const WebRequest& request);
  std::optional<HttpAnswer> icon(const WebRequest& request);
  std::optional<HttpAnswer> oauth2Callback(const WebRequest& request);
  std::optional<HttpAnswer> inbox(const WebRequest& request);
  std::optional<HttpAnswer> emailView(const WebRequest& request);
  std::optional<HttpAnswer> spamboxBatch(const WebRequest& request);
  std::optional<HttpAnswer> inboxBatch(const WebRequest& request);
  std::optional<HttpAnswer> spambox(const WebRequest& request);
  std::optional<HttpAnswer> spamView(const WebRequest& request);
  std::optional<HttpAnswer> friendList(const WebRequest& request);
  std::optional<HttpAnswer> subjectList(const WebRequest& request);
  std::optional<HttpAnswer> enemyList(const WebRequest& request);
  std::optional<HttpAnswer> findInLists(const WebRequest& request);
  std::optional<HttpAnswer> config(const WebRequest& request);
  std::optional<HttpAnswer> configUpdate(const WebRequest& request);
  std::optional<HttpAnswer> addToList(const WebRequest& request);
  std::optional<HttpAnswer> deleteFromList(const WebRequest& request);
  std::optional<HttpAnswer> addToEnemies(const WebRequest& request);
  std::optional<HttpAnswer> addToFriends(const WebRequest& request);
  std::optional<HttpAnswer> filterNow(const WebRequest& request);
  std::optional<HttpAnswer> oauth2SignIn(const WebRequest& request);
  std::optional<HttpAnswer> oauth2DeviceSignIn(const WebRequest& request);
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

// The start position of the box pages: the number after the first "MSG=" (any case), rounded down; 0 when it is no
// number or does not fit in 16 bits; -1 without "MSG=".
int16_t startPositionFromPath(const std::string& path);

}  // namespace grelvane
