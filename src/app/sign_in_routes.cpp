/*
 * Serves the two OAuth2 sign-in buttons of the settings page and the provider's callback. Each
 * button first saves the form through formStored, then starts its sign-in from the settings just
 * stored. The browser sign-in sends the user to the provider and ends in callback; the device
 * sign-in returns to the settings page, which gets its code through oauth2PageState. A SignInSave
 * carries what the save has to tell into the answer.
 */
#include "app/sign_in_routes.h"

#include "app/app_state.h"
#include "app/settings_update.h"
#include "oauth/oauth2_tokens.h"
#include "oauth/sign_in.h"
#include "pages/settings_update_answer.h"
#include "pages/sign_in_answers.h"

namespace grelvane {
namespace {

constexpr const char* kBrowserElsewhere =
    "No sign-in: the provider sends the browser back to this machine's own address, so sign in from a browser on "
    "this machine, or with a code.";

// The alerts of the form's save come first, then the sign-in's own; the file note is the page's banner, as an
// update's.
HttpAnswer backToSettings(AppState& state, const SignInSave& saved, const std::string& alert = "") {
  // The file note stays out of this list because it is passed on separately; texts() would put it
  // among the alerts.
  std::vector<std::string> alerts = saved.moved.alerts();
  if (!alert.empty()) alerts.push_back(alert);
  return settingsAlertAnswer(alerts, state.web.sessionId, saved.fileNote);
}

// Either sign-in button sends the whole settings form, which is saved first.
std::optional<std::string> formStored(AppState& state, const WebRequest& request, SignInSave& saved) {
  return signInSettingsStore(state, settingsFormFromRequest(request), saved);
}

HttpAnswer browserSignIn(AppState& state, const WebRequest& request) {
  SignInSave saved;
  // A refused form stored nothing, so an empty SignInSave goes along and the refusal is the only
  // alert. The loopback check comes after the save: a browser on another machine gets no sign-in,
  // but its settings are kept.
  if (const auto refusal = formStored(state, request, saved)) return backToSettings(state, {}, *refusal);
  // The provider sends the browser back to 127.0.0.1: from another machine, to that machine.
  if (!request.fromLoopback) return backToSettings(state, saved, kBrowserElsewhere);
  std::string why;
  const auto address = state.browserSignIn.begin(state.settings, state.listeningPort(), &why,
                                                 "/config.htm?s=" + state.web.sessionId);
  // On success the browser leaves without seeing the settings page, so the redirect takes all the
  // texts, file note included. Without an address, `why` completes the alert.
  return address ? signInRedirect(*address, saved.texts()) : backToSettings(state, saved, "No sign-in: " + why + ".");
}

// The settings page shows the code to type while the sign-in waits for it.
void deviceSignIn(AppState& state, const WebRequest& request, AnswerSink answer) {
  SignInSave saved;
  if (const auto refusal = formStored(state, request, saved)) return answer(backToSettings(state, {}, *refusal));
  // `saved` is captured by value, since the answer may be given after this function has returned.
  // A start that worked adds no alert; one that failed shows the device sign-in's outcome.
  state.deviceSignIn.start(state.settings, [&state, saved, answer = std::move(answer)](bool started) {
    answer(backToSettings(state, saved, started ? "" : state.deviceSignIn.outcome()));
  });
}

void callback(AppState& state, const WebRequest& request, AnswerSink answer) {
  // An OAuth2 provider returns `state` with either `code` or `error`. All three are passed on as
  // they came, together with whether the request was a loopback one; nothing is judged here.
  const SignInCallback given{request.fromLoopback, request.field("state"), request.field("code"),
                             request.field("error")};
  // The page is built only when the sign-in reports its end, so the answer is moved into the
  // handler.
  state.browserSignIn.complete(given, state.httpWorker, &state,
                               [answer = std::move(answer)](const CallbackOutcome& ended) {
                                 answer(signInCallbackPage(ended.outcome.done, ended.outcome.text, ended.backAddress));
                               });
}

}  // namespace

void signInRoutesAdd(RouteHandlers& routes, AppState& state) {
  routes.oauth2Callback = [&state](const WebRequest& request, AnswerSink answer) {
    callback(state, request, std::move(answer));
  };
  // Returns its answer directly, unlike the other two routes, because begin gives its address or
  // its reason at once.
  routes.oauth2SignIn = [&state](const WebRequest& request) { return browserSignIn(state, request); };
  routes.oauth2DeviceSignIn = [&state](const WebRequest& request, AnswerSink answer) {
    deviceSignIn(state, request, std::move(answer));
  };
}

OAuth2PageState oauth2PageState(const AppState& state) {
  const DeviceSignIn& device = state.deviceSignIn;
  // The redirect address is worked out from the same listeningPort() that browserSignIn hands to
  // begin, so the page shows the port a sign-in would use.
  return OAuth2PageState{state.oauth2Tokens.signedIn(state.settings), device.userCode(),
                         device.verificationAddress(), device.outcome(), oauth2RedirectUri(state.listeningPort())};
}

}  // namespace grelvane
