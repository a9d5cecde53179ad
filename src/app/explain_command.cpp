/*
 * Reads one message from a file or a stream, has it judged with the program folder and its
 * settings, and prints the explanation line by line. The exit code carries the verdict: 1 for
 * spam, 0 for not spam, 2 when the message cannot be read or judged.
 */
#include "app/explain_command.h"

#include <iostream>
#include <optional>
#include <sstream>

#include "base/settings.h"
#include "filter/explanation.h"
#include "mail/message_parser.h"
#include "platform/private_files.h"

namespace grelvane {
namespace {

constexpr int kUnreadable = 2;

std::optional<std::string> readAll(std::istream& stream) {
  std::ostringstream text;
  // Empty input gives an empty text, which is still parsed and judged.
  text << stream.rdbuf();
  if (stream.bad()) return std::nullopt;
  return text.str();
}

std::optional<std::string> messageText(const std::string& file, std::istream& input) {
  // Only the bare dash means the stream; a file of that name is reached as ./-.
  if (file == "-") return readAll(input);
  return platform::readWholeFile(file);
}

}  // namespace

int explainCommand(const ProgramFolder& folder, const std::string& file, std::istream& input, std::ostream& out,
                   std::ostream& errors) {
  const auto text = messageText(file, input);
  if (!text) {
    errors << "Cannot read the message " << (file == "-" ? "from standard input" : file) << "\n";
    return kUnreadable;
  }
  std::string problem;
  const auto explanation =
      explainByFolder(folder, readSettingsWithoutPasswords(folder.root), parseMessageText(*text), problem);
  if (!explanation) {
    errors << problem << "; no message can be judged.\n";
    return kUnreadable;
  }
  for (const std::string& line : explanationLines(*explanation)) out << line << "\n";
  return explanation->verdict.spam ? 1 : 0;
}

}  // namespace grelvane
