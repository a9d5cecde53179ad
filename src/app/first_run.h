#pragma once

#include <functional>
#include <string>

#include "web/login_page.h"

namespace grelvane {

class AppState;

// Whether the program still waits for its mailbox: the account or its password is missing, and no OAuth2 sign-in
// of the chosen provider stands in for the password. Until then no web login can succeed, so the web interface
// offers the set-up form instead.
bool setupNeeded(const AppState& state);

// The first run's set-up: the typed fields over the settings as they are, a log-on to the POP3 server (and a
// connection to the SMTP server, when one is given) on the mail worker, and only once both succeeded the settings
// stored and saved. `done` runs on the event-loop thread: logged in, with the banner that says what was saved;
// or not, with why nothing was stored (a missing field, the server's answer, a set-up that ended meanwhile).
void firstRunSetup(AppState& state, const SetupFields& typed, std::function<void(const SetupOutcome&)> done);

}  // namespace grelvane
