/*
 * Answers short text commands over a local socket, driven by the event loop's signals. A
 * connection passes from accept, which checks its user, to readCommand, which waits for a whole
 * line, and on to answer. Status is answered at once, a filter run when it ends, and a stop by the
 * connection closing with the process. The server keeps no record of its connections; each socket
 * deletes itself once disconnected.
 */
#include "app/control_server.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QPointer>

#include "app/app_state.h"
#include "filter/mail_filter.h"
#include "platform/control_channel.h"

namespace grelvane {
namespace {

constexpr qint64 kLongestCommand = 64;

// The event loop sends what the socket cannot take at once; flush hands the rest to it now, without waiting, in
// case the process ends before the loop runs again.
void send(QLocalSocket* socket, const std::string& text) {
  socket->write(text.data(), static_cast<qint64>(text.size()));
  socket->flush();
}

void sendAndClose(QLocalSocket* socket, const std::string& text) {
  send(socket, text);
  socket->disconnectFromServer();
}

}  // namespace

ControlServer::ControlServer(AppState& state) : state_(state) {
  connect(&server_, &QLocalServer::newConnection, this, &ControlServer::accept);
}

void ControlServer::start() {
  const platform::ControlAddress address = platform::controlAddress(state_.folder.root);
  if (address.socketPath.empty()) {
    state_.log.LogWindowAdd("**Control commands are off: " + address.problem + ".");
    return;
  }
  const QString path = QString::fromStdString(address.socketPath);
  // A socket file left behind would make listen fail, so it is removed first.
  QLocalServer::removeServer(path);
  if (!server_.listen(path) || !platform::makeSocketPrivate(address.socketPath))
    state_.log.LogWindowAdd("**Control commands are off: " + address.socketPath + ": " +
                            server_.errorString().toStdString() + ".");
}

void ControlServer::close() { server_.close(); }

void ControlServer::accept() {
  // One signal may stand for several waiting connections, so the loop takes them until none is
  // left.
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // Connected before the user check, so a refused socket is freed in the same way as an answered
    // one.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!platform::peerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
      state_.log.LogWindowAdd("**Refused a control command from another user.");
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readCommand(socket); });
  }
}

void ControlServer::readCommand(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    // An incomplete line waits for the next readyRead, but not without limit: more than 64 bytes
    // with no line end drop the connection, so a client cannot make the buffer grow on and on.
    if (socket->bytesAvailable() > kLongestCommand) socket->abort();
    return;
  }
  const std::string command = socket->readLine(kLongestCommand).trimmed().toStdString();
  disconnect(socket, &QLocalSocket::readyRead, this, nullptr);  // one command per connection
  answer(socket, command);
}

void ControlServer::answer(QLocalSocket* socket, const std::string& command) {
  if (command == "status") return sendAndClose(socket, statusText(state_));
  if (command == "stop") {
    // The connection stays open until the process ends, so the asker returns once the closing path is done.
    send(socket, "Grelvane is closing.\n");
    if (state_.closeProgram) state_.closeProgram();
    return;
  }
  if (command != "filter-now") return sendAndClose(socket, "Unknown command: " + command + "\n");
  answerWhenRunEnds(socket);
}

void ControlServer::answerWhenRunEnds(QLocalSocket* socket) {
  const QPointer<QLocalSocket> asker(socket);  // the asker may hang up before the run ends: it is dropped then
  // Taken before the request, since the callback may run inside it. If the count was 3 and a run
  // ends, filterRunEnded makes it 4 before the callback, which sends that run's line; a request
  // turned away calls back with the count still 3 and gets the in-progress line.
  const long before = state_.lastRunEnd.count;
  state_.filterOnRequest([this, asker, before] {
    const bool ran = state_.lastRunEnd.count != before;
    if (asker) sendAndClose(asker, (ran ? state_.lastRunEnd.line : kRunInProgressLine) + "\n");
  });
}

std::string ControlServer::statusText(const AppState& state) {
  std::string text = "Grelvane is running (process " + std::to_string(QCoreApplication::applicationPid()) + ").\n" +
                     "Web interface: " + state.webAddress() + "\n";
  if (!state.watchStatus().empty()) text += state.watchStatus() + "\n";
  if (state.runUnderWay())
    text += "A filter run is under way since " + EventLog::timestamp(state.runUnderWaySince()) + ".\n";
  // The last ended run is reported even while another is under way, so both lines can appear; a
  // count of 0 means there is no end to describe yet.
  return text + (state.lastRunEnd.count == 0 ? kNoRunEndedText : lastRunText(state.lastRunEnd)) + "\n";
}

}  // namespace grelvane
