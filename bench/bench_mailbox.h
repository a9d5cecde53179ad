#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <string>

namespace grelvane::bench {

// Message i of a benchmark mailbox: about 2 KB, from junk.example when it is spam, else from friend.example.
inline std::string messageText(int i, bool spam, const std::string& to) {
  std::string text = "From: " + std::string(spam ? "Offers <offers" : "Colleague <c") + std::to_string(i) +
                     (spam ? "@junk.example>" : "@friend.example>") + "\r\nTo: " + to + "\r\nSubject: Message " +
                     std::to_string(i) + "\r\nDate: Sat, 31 Jan 2004 21:05:00 +0000\r\nMessage-ID: <" +
                     std::to_string(i) + "@bench.example>\r\n\r\n";
  while (text.size() < 2000) text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.\r\n";
  return text;
}

// A program folder in `root` with its lists: friends from friend.example, no subjects, no enemies.
inline std::string programFolder(const QTemporaryDir& root) {
  const std::string program = root.path().toStdString();
  QDir().mkpath(root.filePath("data"));
  QDir().mkpath(root.filePath("spam"));
  std::ofstream(program + "/data/friendlist.txt") << "friend.example\r\n";
  std::ofstream(program + "/data/subjectlist.txt");
  std::ofstream(program + "/data/enemylist.txt");
  return program;
}

}  // namespace grelvane::bench
