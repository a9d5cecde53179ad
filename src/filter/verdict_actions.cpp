#include "filter/verdict_actions.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "base/ascii_text.h"
#include "filter/entry_match.h"
#include "filter/filter_lists.h"
#include "filter/spam_restore.h"
#include "filter/verdict.h"
#include "mail/spambox.h"
#include "platform/file_draft.h"
#include "platform/private_files.h"
#include "platform/user_notice.h"
#include "platform/worker_thread.h"

namespace grelvane {
namespace {

namespace fs = std::filesystem;

bool isPlainAddress(std::string_view text) {
  return text.find('@') != std::string_view::npos && text.find_first_of(" \t\r\n<>\"'(),;:") == std::string_view::npos;
}

// The address a list entry takes for the message's sender; empty for a From that holds none. A From that the
// address parser cannot read (spam often has one) still gives the address in its last angle brackets.
std::string senderAddress(const MailMessage& message) {
  std::string_view address = message.sender;
  if (!isPlainAddress(address)) {
    const std::size_t open = message.from.rfind('<');
    const std::size_t close = message.from.find('>', open == std::string::npos ? 0 : open);
    address = open == std::string::npos || close == std::string::npos
                  ? std::string_view()
                  : std::string_view(message.from).substr(open + 1, close - open - 1);
  }
  return isPlainAddress(address) ? caseFold(address) : std::string();
}

bool listHolds(const ProgramFolder& folder, FilterList list, const std::string& entry) {
  const auto lines = readListFile(listFilePath(folder, list));
  return lines && std::any_of(lines->begin(), lines->end(), [&](const std::string& line) {
           return ascii::equalsIgnoringCase(ascii::trimBlanks(line), entry);
         });
}

// Adds the sender to the list and says what became of it, as the file holds it afterwards.
std::string senderToList(const ProgramFolder& folder, EventLog& log, FilterList list, const std::string& sender) {
  const std::string name = listName(list);
  if (sender.empty()) return "it has no sender address to add to the " + name;
  if (listHolds(folder, list, sender)) return sender + " was on the " + name + " already";
  listAdd(folder, log, list, sender);
  if (listHolds(folder, list, sender)) return sender + " added to the " + name;
  return sender + " could not be added to the " + name + "; the log says why";
}

// The list half of both actions: the sentence of what the mail half did, then what became of the sender.
std::string finishWithList(VerdictMailDone& done, const ProgramFolder& folder, EventLog& log, FilterList list) {
  std::string& sentence = done.report.done.back();
  sentence += "; " + senderToList(folder, log, list, done.sender);
  return done.report.text();
}

void removeRestoredFile(VerdictMailDone& done, EventLog& log) {
  std::error_code error;
  const std::string fileName = fs::path(done.spamFile).filename().string();
  if (fs::remove(done.spamFile, error)) return log.LogWindowAdd("Delete spam from " + senderShown(done.sender));
  if (!error) return;  // another page removed it meanwhile
  log.LogWindowAdd("**Cannot delete spam file " + fileName + ": " + error.message());
  done.report.failed.push_back("The spam file " + fileName + " stays in the SpamBox: it could not be removed (" +
                               error.message() + ").");
}

// The server's UIDL is matched exactly, or in other letter case when that names one message, as a fetch matches it.
bool serverLists(const std::vector<std::string>& uidls, const std::string& uidl) {
  if (std::find(uidls.begin(), uidls.end(), uidl) != uidls.end()) return true;
  return std::count_if(uidls.begin(), uidls.end(),
                       [&](const std::string& item) { return ascii::equalsIgnoringCase(item, uidl); }) == 1;
}

void nothingDone(VerdictMailDone& done, const std::string& why) {
  done.report.failed.push_back("Nothing was done: " + why);
}

// The message of the UIDL, fetched whole; none (and said why) when it cannot be had.
std::optional<MailMessage> serverMessage(MailClient& client, const std::string& uidl, VerdictMailDone& done,
                                         EventLog& log) {
  const std::string protocol = client.mailProtocol();
  if (!client.popLogon()) {
    platform::beep();
    log.LogWindowAdd("**Cannot log onto " + protocol + " server!");
    nothingDone(done, logonFailure(protocol, "cannot log onto the " + protocol + " server", client.popLogonFault()));
    return std::nullopt;
  }
  const auto uidls = client.listUidls();
  if (!uidls) {
    nothingDone(done, "the " + protocol + " server did not list its messages.");
    return std::nullopt;
  }
  if (!serverLists(*uidls, uidl)) {
    nothingDone(done, "the message " + uidl + " is not on the server any more.");
    return std::nullopt;
  }
  auto message = client.fetchMessage(uidl);
  if (!message) nothingDone(done, "the " + protocol + " server did not send the message " + uidl + "; it stays there.");
  return message;
}

// The complete spam file, synced with its folder entry: only then may the server let go of its copy.
bool placeDurably(const VerdictJob& job, const MailMessage& message, VerdictMailDone& done, EventLog& log) {
  const std::string named = messageNamed(message.subject, message.from);
  const bool placed = spamFileName(message.uidl) && writeSpamFile(job.folder.spamDir(), message.uidl,
                                                                   message.wholeText) &&
                      platform::syncFolder(job.folder.spamDir());
  if (placed) return true;
  log.LogWindowAdd("**Spam from " + senderShown(message.from) + " stays on the server: no spam file could be made.");
  nothingDone(done, named + " could not be copied to the SpamBox; it stays on the server.");
  return false;
}

void deleteFromServer(MailClient& client, const MailMessage& message, const std::string& named,
                      VerdictMailDone& done, EventLog& log) {
  const std::string server = std::string("The ") + client.mailProtocol() + " server";
  if (!client.deleteMessage(message.uidl)) {
    log.LogWindowAdd("**Cannot delete mail from " + senderShown(message.from) + "; it stays on the server.");
    done.report.failed.push_back(server + " refused to delete " + named + "; it stays there.");
  } else if (!client.popQuit().quitAccepted) {
    const std::string line = server + " did not confirm the deletion; the mail may still be on the server.";
    log.LogWindowAdd("**" + line);
    done.report.failed.push_back(line);
  }
}

}  // namespace

VerdictMailDone notSpamSend(const VerdictJob& job, EventLog& log) {
  VerdictMailDone done;
  const auto fileName = spamFileOfRequest(job.folder.spamDir(), job.key);
  if (!fileName) {
    nothingDone(done, "the spam file " + job.key + " is not in the SpamBox.");
    return done;
  }
  done.spamFile = job.folder.spamFile(*fileName);
  const BatchContext context{job.settings, job.folder, log, job.mailTimeout, &done.report, job.mail};
  done.taken = spamRestore(done.spamFile, context);
  if (!done.taken) return done;
  if (const auto text = platform::readWholeFile(done.spamFile))
    if (const auto message = MailClient::parseStoredText(*text)) done.sender = senderAddress(*message);
  // Here, before the worker takes its next job: a second click on the same button then finds no file to send again.
  removeRestoredFile(done, log);
  return done;
}

std::string notSpamFinish(VerdictMailDone done, const ProgramFolder& folder, EventLog& log) {
  platform::requireEventLoopThread("notSpamFinish");
  if (!done.taken) return done.report.text();
  return finishWithList(done, folder, log, FilterList::Friend);
}

VerdictMailDone isSpamCopy(const VerdictJob& job, EventLog& log) {
  VerdictMailDone done;
  const auto client = mailClientFor(job.settings, job.mailTimeout, job.mail);
  const auto message = serverMessage(*client, job.key, done, log);
  if (!message || !placeDurably(job, *message, done, log)) return done;
  done.taken = true;
  done.sender = senderAddress(*message);
  const std::string named = messageNamed(message->subject, message->from);
  log.LogWindowAdd("Removing spam from " + senderShown(message->from));
  if (job.testMode) {
    log.LogWindowAdd("**TEST MODE: Msg copied to SpamBox, not removed from InBox");
    done.report.done.push_back("Copied to the SpamBox: " + named + "; test mode is on, so it stays on the server");
    return done;
  }
  deleteFromServer(*client, *message, named, done, log);
  done.report.done.push_back((done.report.failed.empty() ? "Moved to the SpamBox: " : "Copied to the SpamBox: ") +
                             named);
  return done;
}

std::string isSpamFinish(VerdictMailDone done, const ProgramFolder& folder, EventLog& log) {
  platform::requireEventLoopThread("isSpamFinish");
  if (!done.taken) return done.report.text();
  return finishWithList(done, folder, log, FilterList::Enemy);
}

}  // namespace grelvane
