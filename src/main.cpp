#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/control_command.h"
#include "app/control_server.h"
#include "app/explain_command.h"
#include "app/filter_run.h"
#include "app/imap_watch.h"
#include "app/gui/main_window.h"
#include "app/gui/widget_notice.h"
#include "app/logging_notice.h"
#include "app/shipped_templates.h"
#include "app/startup.h"
#include "app/web_interface.h"
#include "mail/mail_client.h"
#include "platform/process_protection.h"
#include "platform/program_home.h"
#include "platform/termination_signals.h"
#include "platform/user_notice.h"

namespace {

// Without a display the program runs on the offscreen platform: no window or icon, message boxes to standard
// error and the log, everything else as usual.
void chooseDisplayPlatform() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  const bool displayNamed = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  // A named display that cannot be opened falls back to offscreen too.
  qputenv("QT_QPA_PLATFORM", displayNamed ? "xcb;wayland;offscreen" : "offscreen");
}

// Without a window, the log window's text goes to standard output, so a service's journal shows it: one line per
// event, without the carriage returns that would make the journal take a line for binary data.
void mirrorLogWindowToStandardOutput(const grelvane::EventLog& log) {
  auto print = [](const QString& text) {
    std::fputs(QString(text).remove(QLatin1Char('\r')).toStdString().c_str(), stdout);
    std::fflush(stdout);
  };
  QObject::connect(&log, &grelvane::EventLog::windowTextReplaced, print);
  QObject::connect(&log, &grelvane::EventLog::lineAppended, print);
}

bool headless() {
  const QString name = QGuiApplication::platformName();
  return name == "offscreen" || name == "minimal";
}

// The arguments as the rest of main() takes them: "--home DIR" taken out, the home named by it resolved. They live
// as long as the process, since QApplication keeps argc and argv.
struct Call {
  std::vector<std::string> words;
  std::vector<char*> pointers;
  grelvane::HomeOption homeOption;
  grelvane::platform::ProgramHome home;

  int argc() { return static_cast<int>(pointers.size() - 1); }
  char** argv() { return pointers.data(); }
};

Call callRead(int argc, char** argv) {
  Call call;
  call.words.assign(argv + 1, argv + argc);
  call.homeOption = grelvane::homeOptionTake(call.words);
  call.words.insert(call.words.begin(), argv[0]);
  for (std::string& word : call.words) call.pointers.push_back(word.data());
  call.pointers.push_back(nullptr);
  return call;
}

// Run once the application object exists: the executable's folder comes from Qt. `make` for a start, which makes
// a named home that is missing.
bool homeResolve(Call& call, bool make) {
  const std::string executableFolder = QCoreApplication::applicationDirPath().toStdString();
  const std::string usualHome = grelvane::platform::programHomeFor(executableFolder).folder;
  std::string named;
  if (call.homeOption.named) {
    const grelvane::platform::NamedHome checked =
        grelvane::platform::namedHomeCheck(call.homeOption.folder, usualHome, make);
    if (!checked.problem.empty()) {
      std::fprintf(stderr, "Grelvane cannot use this home: %s.\n", checked.problem.c_str());
      return false;
    }
    named = checked.folder;
  }
  call.home = grelvane::platform::programHomeFor(executableFolder, named);
  return true;
}

// An option of ours ("--status", ...) asks the running instance instead of starting one; Qt's own options
// ("-platform", ...) take one dash.
bool isControlCommand(int argc, char** argv) { return argc > 1 && std::strncmp(argv[1], "--", 2) == 0; }

int controlCommandMain(Call& call) {
  int argc = call.argc();
  QCoreApplication application(argc, call.argv());
  if (!homeResolve(call, false)) return 1;
  return grelvane::controlCommandRun(std::vector<std::string>(call.words.begin() + 1, call.words.end()),
                                     call.home.folder);
}

// A look at one message by the rules in use: no window, no web server, no file of the running instance.
int explainMain(Call& call) {
  int argc = call.argc();
  if (argc != 3) {
    std::cerr << "Usage: grelvane --explain FILE   (FILE \"-\" reads the message from standard input)\n";
    return 2;
  }
  QCoreApplication application(argc, call.argv());
  if (!homeResolve(call, false)) return 2;
  const grelvane::ProgramFolder folder{call.home.folder};
  return grelvane::explainCommand(folder, call.words[2], std::cin, std::cout, std::cerr);
}

// --help, -h and --version answer at once and start nothing; the exit code, or -1 for any other call.
int informationMain(int argc, char** argv) {
  if (argc != 2) return -1;
  const std::string option = argv[1];
  if (option == "--help" || option == "-h") {
    std::cout << grelvane::commandUsage();
    return 0;
  }
  if (option != "--version") return -1;
  std::cout << grelvane::versionLine();
  return 0;
}

}  // namespace

int main(int rawArgc, char** rawArgv) {
  grelvane::platform::protectProcess();
  Call call = callRead(rawArgc, rawArgv);
  if (call.homeOption.malformed) {
    std::fputs(grelvane::commandUsage().c_str(), stderr);
    return 2;
  }
  int argc = call.argc();
  char** argv = call.argv();
  if (const int exitCode = informationMain(argc, argv); exitCode >= 0) return exitCode;
  if (argc >= 2 && std::strcmp(argv[1], "--explain") == 0) return explainMain(call);
  if (isControlCommand(argc, argv)) return controlCommandMain(call);
  chooseDisplayPlatform();
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // the program ends only through its closing path
  if (!homeResolve(call, true)) return 1;

  const grelvane::platform::ProgramHome& home = call.home;
  if (!home.shippedData.empty()) QDir().mkpath(QString::fromStdString(home.folder));  // the first start of a package
  grelvane::AppState state(home.folder);
  if (call.homeOption.named) state.ownHomeExecutable = QCoreApplication::applicationFilePath().toStdString();
  grelvane::Program program(state);
  state.closeProgram = [&program] { program.closingPath(); };
  grelvane::connectFilterRun(state);
  grelvane::ImapWatch imapWatch(state);
  grelvane::WebInterface web(state);
  program.listenerStart = [&web] { web.listenerStart(); };
  grelvane::ControlServer control(state);
  program.instanceHeld = [&control] { control.start(); };
  program.instanceReleasing = [&control] { control.close(); };
  if (!home.shippedData.empty())
    program.templatesInstall = [&] { grelvane::shippedTemplatesRefresh(home.shippedData, state.folder, state.log); };
  grelvane::platform::onTerminationSignal([&program] { program.closingPath(); });

  std::unique_ptr<grelvane::MainWindow> window;
  grelvane::WidgetNotice widgetNotice;
  grelvane::LoggingNotice loggingNotice(state.log);
  if (headless()) {
    grelvane::platform::setUserNotice(&loggingNotice);
    mirrorLogWindowToStandardOutput(state.log);
  } else {
    window = std::make_unique<grelvane::MainWindow>(state);
    state.setFace(window.get());
    grelvane::platform::setUserNotice(&widgetNotice);
  }

  program.startUp();
  return QApplication::exec();
}
