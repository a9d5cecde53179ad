#pragma once

#include <cstdint>
#include <string>

namespace grelvane {

// The one web session and the flags the page frame reads. AppState holds one; the minute tick counts
// sessionMinutes and the session poll ends the session when its time is up.
struct WebSession {
  std::string sessionId;  // 64 capital letters, empty when there is no session
  int32_t sessionMinutes = 0;
  bool loginPageBusy = false;

  // SESSION_MIN minus the minutes gone; never below 0 (the poll may run a little after the last minute).
  int32_t remainingMinutes(int16_t sessionMin) const { return sessionMinutes < sessionMin ? sessionMin - sessionMinutes : 0; }
  // True when a session exists and a field of the path's query is "s=" and its id, compared exactly.
  bool validFor(const std::string& path) const;
  // A new id; the old one stops working. The minutes start again.
  void begin();
  void end() { sessionId.clear(); }
  // The session poll: ends the session once SESSION_MIN minutes have been counted.
  void poll(int16_t sessionMin);
};

// 64 letters A to Z, each equally likely, from the operating system's secure random source.
std::string sessionIdMake();

// Account and password against the stored ones: the account ignoring letter case, the password exactly and in
// constant time. Nothing matches while the stored account or password is empty.
bool loginAccepted(const std::string& account, const std::string& password, const std::string& storedAccount,
                   const std::string& storedPassword);

// "Your session has ended. ..." with the session length.
std::string sessionEndedNotice(int16_t sessionMin);

}  // namespace grelvane
