// The question an add from a list page asks before a broad entry goes in: how many SpamBox messages the entry
// would let through. It reads the header block of every spam file, on the event-loop thread, so its time is a
// pause of the whole program. Measured over SpamBoxes of 1,000 and 10,000 files (headers as a provider leaves
// them, a body of a few kilobytes), beside the SpamBox page's own reading of the same folder, which it pays at
// every visit. No servers needed.
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "filter/entry_reach.h"
#include "mail/spambox.h"

namespace grelvane {
namespace {

using Clock = std::chrono::steady_clock;

std::string spamText(int i) {
  const std::string n = std::to_string(i);
  std::string text = "Return-Path: <offers" + n + "@shop" + n + ".example>\r\n";
  for (int hop = 0; hop < 4; ++hop)
    text += "Received: from relay" + std::to_string(hop) + ".example (relay.example [192.0.2." +
            std::to_string(hop) + "])\r\n\tby mx.example with ESMTPS id " + n + "; Mon, 4 Jan 2027 09:00:00 +0000\r\n";
  text += "Authentication-Results: mx.example; spf=fail smtp.mailfrom=shop" + n + ".example; dkim=none\r\n"
          "From: Shop " + n + " <offers" + n + "@shop" + n + ".example>\r\nTo: you@example.org\r\n"
          "Subject: =?UTF-8?B?U3BlY2lhbCBvZmZlcg==?= number " + n + "\r\nDate: Mon, 4 Jan 2027 09:00:00 +0000\r\n"
          "Message-ID: <" + n + "@shop.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
  for (int line = 0; line < 60; ++line) text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\r\n";
  return text;
}

// The best of three asks, in milliseconds.
double askMilliseconds(const std::string& spamDir, std::size_t& letThrough) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    const auto reach = entryReach(FilterList::Friend, ".example", spamboxHeaders(spamDir), {"shop7"});
    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    best = std::min(best, took.count());
    letThrough = reach ? reach->letThrough : 0;
  }
  return best;
}

double snapshotMilliseconds(const std::string& spamDir) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    SpamboxSnapshot snapshot;
    const auto start = Clock::now();
    if (!snapshot.load(spamDir)) std::puts("the folder could not be read");
    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

int run() {
  std::puts("Asking about the FriendList entry \".example\", best of 3 (files in the page cache):");
  for (const int files : {1000, 10000}) {
    QTemporaryDir dir;
    const std::string spamDir = dir.path().toStdString();
    for (int i = 0; i < files; ++i) std::ofstream(spamDir + "/spam-" + std::to_string(i) + ".txt") << spamText(i);
    std::size_t letThrough = 0;
    const double ms = askMilliseconds(spamDir, letThrough);
    std::printf("  %6d spam files: %8.1f ms, lets through %zu (the SpamBox page reads them in %.1f ms)\n", files, ms,
                letThrough, snapshotMilliseconds(spamDir));
  }
  return 0;
}

}  // namespace
}  // namespace grelvane

int main() { return grelvane::run(); }
