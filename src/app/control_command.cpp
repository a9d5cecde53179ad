/*
 * Turns one command-line option into a command for the running instance, and its reply into output
 * and an exit code. The option picks a row of the table, the program folder gives the socket, and
 * askInstance makes the exchange with the row's time limit. An answer goes to standard output with
 * code 0; failures go to standard error.
 */
#include "app/control_command.h"

#include <cstdio>

#include "app/command_line.h"
#include "platform/control_channel.h"

namespace grelvane {
namespace {

struct ControlOption {
  const char* option;
  const char* command;
  int timeoutMs;  // a filter run may wait 30 seconds on each network step
};

// The middle strings must match those that ControlServer::answer compares, or the instance replies
// "Unknown command".
constexpr ControlOption kOptions[] = {
    {"--status", "status", 60 * 1000},
    {"--filter-now", "filter-now", 15 * 60 * 1000},
    {"--stop", "stop", 5 * 60 * 1000},
};

int failWith(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

const ControlOption* optionNamed(const std::string& name) {
  for (const ControlOption& option : kOptions)
    if (name == option.option) return &option;
  return nullptr;
}

}  // namespace

int controlCommandRun(const std::vector<std::string>& arguments, const std::string& programFolder) {
  // Two options at once, such as --status --stop, get the usage and send nothing.
  const ControlOption* option = arguments.size() == 1 ? optionNamed(arguments[0]) : nullptr;
  if (!option) {
    std::fputs(commandUsage().c_str(), stderr);
    return 2;
  }
  const platform::ControlAddress address = platform::controlAddress(programFolder);
  if (address.socketPath.empty()) return failWith("Cannot reach Grelvane: " + address.problem + ".");
  const platform::ControlReply reply = platform::askInstance(address.socketPath, option->command, option->timeoutMs);
  switch (reply.outcome) {
    case platform::ControlReply::Outcome::Answered: break;
    case platform::ControlReply::Outcome::NotRunning: return failWith("Grelvane is not running.");
    case platform::ControlReply::Outcome::Refused: return failWith("Cannot reach Grelvane: " + reply.text + ".");
    case platform::ControlReply::Outcome::NoAnswer: return failWith(reply.text);
  }
  if (reply.text.empty()) return failWith("Grelvane closed the connection without an answer.");
  std::fputs(reply.text.c_str(), stdout);
  return 0;
}

}  // namespace grelvane
