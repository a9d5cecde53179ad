#include "base/event_log.h"

#include <cstdio>

#include "base/ascii_text.h"
#include "base/log_text.h"
#include "base/time_text.h"
#include "platform/event_loop.h"
#include "platform/private_files.h"

namespace grelvane {
namespace {

constexpr std::size_t kSessionIdLength = 64;

void removeMarkerAndId(std::string& line, const std::string& marker) {
  const std::size_t at = ascii::findIgnoringCase(line, marker);
  if (at != std::string::npos) line.erase(at, marker.size() + kSessionIdLength);
}

}  // namespace

EventLog::EventLog(std::string logFilePath) : logFilePath_(std::move(logFilePath)) {}

std::string EventLog::timestamp(std::time_t when) { return twelveHourText(when, false, " ").value_or(""); }

std::string EventLog::maskSessionIds(std::string line) {
  removeMarkerAndId(line, "?s=");
  removeMarkerAndId(line, "&s=");
  return line;
}

void EventLog::LogWindowAdd(const std::string& message) {
  const std::string line = maskSessionIds("[" + timestamp(std::time(nullptr)) + "] " + logSafeText(message));
  windowText_ += line + "\r\n";
  Q_EMIT lineAppended(QString::fromStdString(line + "\r\n"));
  platform::yieldToEventLoop();
  platform::yieldToEventLoop();
  appendToFile(line);
}

void EventLog::replaceWindowText(const std::string& text) {
  windowText_ = text;
  Q_EMIT windowTextReplaced(QString::fromStdString(text));
  platform::yieldToEventLoop();
}

void EventLog::appendToFile(const std::string& line) {
  if (platform::appendToFile(logFilePath_, line + "\r\n")) {
    fileErrorReported_ = false;
    return;
  }
  // The line is in the window already; say once on standard error that the file is not being written.
  if (!fileErrorReported_)
    std::fprintf(stderr, "Grelvane: cannot write the log file %s\n", logFilePath_.c_str());
  fileErrorReported_ = true;
}

}  // namespace grelvane
