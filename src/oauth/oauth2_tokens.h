#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/settings.h"
#include "oauth/token_endpoint.h"

namespace grelvane {

// The OAuth2 token cache of the program: the access token held, a rotated refresh token not yet saved, the refusal
// seen. Mail log-ons use it on the mail worker, the sign-in routes and the settings dialog on the event-loop
// thread, so any thread may call these functions: one mutex in the cache guards its state, "**" lines go to the
// sink once it is let go, and none is held across a call to the token endpoint, so a caller on the event-loop
// thread never waits on the network behind a log-on.

// The sign-in's refresh token stored for the settings' binding (provider and its token endpoint, client id, POP3
// account), replacing any stored before; the access token of the grant is held for the log-ons that follow. False
// when it could not be stored (a "**" line says why when the protection key is the cause); the old stored token
// then stays.
bool storeSignIn(const std::string& programFolder, const Settings& settings, const TokenGrant& grant);

// Whether a refresh token is stored for the settings' binding and the provider has not refused it in this run.
bool signedIn(const std::string& programFolder, const Settings& settings);

// An access token for the settings' mail log-ons, from memory while it has more than 5 minutes to live, else
// refreshed at the token endpoint with the stored refresh token (a rotated refresh token is stored in its place).
// None, with a "**" line, while there is no usable client or no sign-in, when the provider refuses the refresh
// (the line says to sign in again; it is not repeated until the stored sign-in changes), or when the endpoint
// cannot be reached or gives no usable answer (the next call tries again).
std::optional<std::string> oauth2AccessToken(const Settings& settings);

// Drops the access token from memory when it is the one held, after a mail server refused it before its end (its
// issuer revoked it, say): the next oauth2AccessToken refreshes instead of offering it again.
void forgetOAuth2AccessToken(const std::string& accessToken);

// Where oauth2AccessToken finds the stored sign-in; set once at start-up. Setting it forgets every token held in
// memory and every refusal seen.
void setOAuth2ProgramFolder(const std::string& programFolder);

// Where the "**" lines go: the program's event log, set once at start-up. Empty (the default) drops them.
void setOAuth2LogSink(std::function<void(const std::string& line)> sink);

}  // namespace grelvane
