#pragma once

#include <QLocalServer>
#include <QObject>
#include <string>

namespace grelvane {

class AppState;

// Serves the commands of `grelvane --status`, `--filter-now` and `--stop` to the running instance: one command
// line per connection, answered in text lines, then the connection closes.
class ControlServer : public QObject {
  Q_OBJECT
 public:
  explicit ControlServer(AppState& state);

  // Opens the socket of the program folder; only the instance that holds the folder's lock may, since it replaces
  // a socket a killed instance left. A "**" line says why when it cannot.
  void start();
  // Takes the socket away, so none stays behind once the process has ended; a turned-away instance has none.
  void close();

  static std::string statusText(const AppState& state);

 private:
  void accept();
  void readCommand(QLocalSocket* socket);
  void answer(QLocalSocket* socket, const std::string& command);
  // A run the asker asked for; its end line answers, or kRunInProgressLine when another run was under way.
  void answerWhenRunEnds(QLocalSocket* socket);

  AppState& state_;
  QLocalServer server_;
};

}  // namespace grelvane
