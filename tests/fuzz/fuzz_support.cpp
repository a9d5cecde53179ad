/*
 * Holds the one Qt application of the process and the closing part of a mail session, which stops
 * at the first fetch that does not end as Done.
 */
#include "fuzz_support.h"

#include <QCoreApplication>

#include "mail/mail_client.h"

namespace grelvane::fuzz {

void ensureQtApplication() {
  // QCoreApplication keeps using argc and argv, so they are static as well.
  static int argc = 1;
  static char name[] = "grelvane-fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

void fetchAndMarkEach(MailClient& client, const std::vector<int>& numbers) {
  client.planFetches(numbers);
  int marked = 0;
  for (const int number : numbers) {
    const StreamedFetch fetched = client.fetchNext([](std::string_view) {});
    require(isValidUtf8(fetched.from), "a fetched From text is UTF-8");
    if (fetched.end != Transfer::Done) break;
    client.markForDeletion(number);
    ++marked;
  }
  require(client.popQuit().refusedDeletions <= marked, "no more deletions refused than were marked");
}

}  // namespace grelvane::fuzz
