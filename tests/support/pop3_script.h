#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/script_server.h"

namespace grelvane::testing {

// A POP3 server on loopback that a test scripts: three messages (UIDLs uid-1 to uid-3), the capabilities it offers
// before and after the log-on, and one command it answers with a fault.
enum class Fault { None, Error, CloseMidAnswer, Stall, Garbage, EndlessLine, Oversized };

struct Pop3Script {
  std::vector<std::string> messages = {"From: one@example.com\r\nSubject: one\r\n\r\nbody one\r\n",
                                       "From: two@example.com\r\nSubject: two\r\n\r\n.dotted\r\n",
                                       "From: three@example.com\r\nSubject: three\r\n\r\nbody three\r\n"};
  std::string capabilities = "UIDL\r\nTOP\r\nUSER\r\nPIPELINING\r\n";
  std::string faultyCommand;
  Fault fault = Fault::None;
  std::optional<std::string> uidlListing, sizeListing;  // answers of UIDL and LIST in place of the right ones
  std::atomic<std::size_t>* linesAheadOfFirstTop = nullptr;
  std::atomic<std::size_t>* linesAheadOfLastTop = nullptr;
  std::set<std::string> refusedCommands;  // answered with -ERR, besides the faulty one
  // Offers UTF8, and until the client sends it, shows a stand-in for each message with 8-bit headers.
  bool speaksUtf8 = false;
  std::shared_ptr<std::atomic<bool>> utf8Mode = std::make_shared<std::atomic<bool>>(false);
  std::string greeting = "+OK fake POP3 ready";
  std::string passAnswer = "+OK";
  // What CAPA offers once the password is accepted, besides `capabilities`; UTF8 only then, when it speaks it.
  std::string offeredAfterLogon;
  bool utf8AfterLogonOnly = false;
  std::shared_ptr<std::atomic<bool>> loggedOn = std::make_shared<std::atomic<bool>>(false);
  std::string multiLine(const std::string& body) const { return "+OK\r\n" + body + ".\r\n"; }
  std::string message(const std::string& number) const {
    const std::string& text = messages.at(std::stoul(number) - 1);
    const std::string headers = text.substr(0, text.find("\r\n\r\n"));
    const bool eightBit = std::any_of(headers.begin(), headers.end(), [](char c) { return c & 0x80; });
    if (!speaksUtf8 || *utf8Mode || !eightBit) return text;
    return "From: Mail Delivery Subsystem <postmaster>\r\nSubject: Cannot display Unicode content\r\n\r\nattached\r\n";
  }

  std::string offered() const {
    const bool utf8 = speaksUtf8 && (*loggedOn || !utf8AfterLogonOnly);
    return capabilities + (*loggedOn ? offeredAfterLogon : "") + (utf8 ? "UTF8\r\n" : "");
  }

  static std::string uidlOf(const std::string& number) { return "uid-" + number; }

  // False when the script ends the session.
  bool answer(ScriptServer::Peer& peer, const std::string& line) const {
    if (!faultyCommand.empty() && line == faultyCommand) {
      switch (fault) {
        case Fault::Error: peer.send("-ERR no\r\n"); return true;
        case Fault::CloseMidAnswer: peer.send("+OK\r\n1 uid-1\r\nFrom: half"); return false;
        case Fault::Stall: peer.waitForClose(); return false;
        case Fault::Garbage: peer.send("HELLO\r\n"); return true;
        case Fault::EndlessLine: peer.send("+OK\r\n" + std::string(9 * 1024 * 1024, 'x')); return false;
        case Fault::Oversized: peer.send(multiLine(std::string(1024 * 1024, 'x') + "\r\n")); return true;
        case Fault::None: break;
      }
    }
    if (refusedCommands.count(line)) {
      peer.send("-ERR no\r\n");
      return true;
    }
    const std::string verb = line.substr(0, line.find(' '));
    const std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
    std::string listing;
    if (verb == "CAPA") peer.send(multiLine(offered()));
    else if (verb == "PASS") {
      *loggedOn = passAnswer.rfind("+OK", 0) == 0;
      peer.send(passAnswer + "\r\n");
    }
    else if (verb == "UTF8" && speaksUtf8) {
      *utf8Mode = true;
      peer.send("+OK UTF8 enabled\r\n");
    } else if (verb == "USER" || verb == "DELE") peer.send("+OK\r\n");
    else if (verb == "UIDL" && uidlListing) peer.send(multiLine(*uidlListing));
    else if (verb == "LIST" && sizeListing) peer.send(multiLine(*sizeListing));
    else if (verb == "UIDL" || verb == "LIST") {
      for (std::size_t i = 1; i <= messages.size(); ++i)
        listing += std::to_string(i) + " " + (verb == "UIDL" ? uidlOf(std::to_string(i)) : std::to_string(messages[i - 1].size())) + "\r\n";
      peer.send(multiLine(listing));
    } else if (verb == "TOP") {
      if (linesAheadOfFirstTop && argument == "1 0") *linesAheadOfFirstTop = peer.linesWaiting(200);
      if (linesAheadOfLastTop && argument == std::to_string(messages.size()) + " 0")
        *linesAheadOfLastTop = peer.linesWaiting(200);
      const std::string text = message(argument.substr(0, argument.find(' ')));
      peer.send(multiLine(text.substr(0, text.find("\r\n\r\n") + 4)));
    } else if (verb == "RETR") {
      std::string text = message(argument);
      for (std::size_t at = text.find("\r\n."); at != std::string::npos; at = text.find("\r\n.", at + 3))
        text.insert(at + 2, ".");
      peer.send(multiLine(text));
    } else if (verb == "QUIT") {
      peer.send("+OK bye\r\n");
      return false;
    } else peer.send("-ERR unknown\r\n");
    return true;
  }

  ScriptServer::Script script() const {
    return [copy = *this](ScriptServer::Peer& peer) {
      peer.send(copy.greeting + "\r\n");
      while (const auto line = peer.readLine())
        if (!copy.answer(peer, *line)) return;
    };
  }
};

// What a server that deletes what a session retrieved (EXPIRE 0) deleted when the session ended: each message the
// session retrieved (RETR) or marked (DELE), once it said QUIT; nothing when it closed without QUIT (RFC 1939).
inline std::set<std::string> deletedOnExpiringServer(ScriptServer& server) {
  const auto lines = server.received();
  if (std::find(lines.begin(), lines.end(), "QUIT") == lines.end()) return {};
  std::set<std::string> deleted;
  for (const std::string& line : lines)
    if (line.rfind("RETR ", 0) == 0 || line.rfind("DELE ", 0) == 0) deleted.insert(Pop3Script::uidlOf(line.substr(5)));
  return deleted;
}

}  // namespace grelvane::testing
