#include "app/event_log.h"

#include <cstdio>
#include <fstream>

#include "app/time_text.h"
#include "platform/event_loop.h"

namespace grelvane {
namespace {

constexpr std::size_t kSessionIdLength = 64;

// Finds `marker` (ASCII, any letter case) in `text` from its start; npos when absent.
std::size_t findIgnoringCase(const std::string& text, const std::string& marker) {
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  if (marker.size() > text.size()) return std::string::npos;
  for (std::size_t at = 0; at + marker.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < marker.size() && lower(text[at + k]) == lower(marker[k])) ++k;
    if (k == marker.size()) return at;
  }
  return std::string::npos;
}

void removeMarkerAndId(std::string& line, const std::string& marker) {
  const std::size_t at = findIgnoringCase(line, marker);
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
  const std::string line = maskSessionIds("[" + timestamp(std::time(nullptr)) + "] " + message);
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
  std::ofstream file(logFilePath_, std::ios::binary | std::ios::app);
  if (file) file << line << "\r\n";
  file.close();
  if (!file.fail()) {
    fileErrorReported_ = false;
    return;
  }
  // The line is in the window already; say once on standard error that the file is not being written.
  if (!fileErrorReported_)
    std::fprintf(stderr, "Grelvane: cannot write the log file %s\n", logFilePath_.c_str());
  fileErrorReported_ = true;
}

}  // namespace grelvane
