#pragma once

#include <QObject>
#include <cstddef>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace grelvane {

// The one logging operation of the program: stamped lines in the log window's text and in the log file.
class EventLog : public QObject {
  Q_OBJECT
 public:
  // The window text keeps the newest lines up to this many bytes, so a program that runs for months does not
  // grow without end; the log file keeps every line.
  static constexpr std::size_t kWindowTextLimit = 4 * 1024 * 1024;

  explicit EventLog(std::string logFilePath, std::size_t windowTextLimit = kWindowTextLimit);
  ~EventLog() override;

  // Stamps the message, made safe for a log line (logSafeText), masks session ids, and appends the line to the
  // window text and the log file (never through a symlink), then signals it; it never yields, so the file has the
  // window's order.
  // Any thread may call it: a line from another thread is queued to the log's own thread, in the order sent.
  void LogWindowAdd(const std::string& message);

  // While the file is held (a filter run logs a line or two per message), it stays open between lines instead of
  // being opened for each one; the last release closes it. Any thread may call them: like the lines, they are
  // queued to the log's own thread in the order sent. FileHold holds it for a scope.
  void holdFile();
  void releaseFile();
  class FileHold {
   public:
    explicit FileHold(EventLog& log) : log_(log) { log_.holdFile(); }
    ~FileHold() { log_.releaseFile(); }
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

   private:
    EventLog& log_;
  };

  // Start-up replaces the whole window text once with its start message (which does not go to the file).
  void replaceWindowText(const std::string& text);

  const std::string& windowText() const { return windowText_; }
  const std::string& logFilePath() const { return logFilePath_; }

  // "mm-dd-yy hh:mm AM" in local time.
  static std::string timestamp(std::time_t when);
  // Removes "?s=" and then "&s=" (first occurrence of each, any case) with the 64 characters after it.
  static std::string maskSessionIds(std::string line);

 Q_SIGNALS:
  // A line was appended (the text ends with CR LF), or the whole text was replaced.
  void lineAppended(const QString& line);
  void windowTextReplaced(const QString& text);

 private:
  void queueFromOtherThread(const std::string& message);
  void takeQueuedLines();
  const std::string& stampNow();
  void appendToFile(const std::string& lineWithEnd);
  void closeFile();
  void dropOldestLines();
  bool onOwnThread(std::function<void()> call);

  std::string logFilePath_;
  std::size_t windowTextLimit_;
  std::string windowText_;
  bool fileErrorReported_ = false;
  int fileHolds_ = 0;
  int fileFd_ = -1;  // open while held
  std::string stamp_;  // "[time] " of the second stampTime_
  std::time_t stampTime_ = 0;
  std::mutex queueMutex_;
  std::vector<std::string> queued_;  // lines of other threads, in the order sent
};

}  // namespace grelvane
