// The SpamBox page over a full box (10,000 rows, every tenth sender with an international domain): the time to
// build its first page, without a search and with one that looks through every row's sender and subject.
// No servers needed.
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pages/spambox_page.h"

namespace grelvane {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<BoxRow> fullBox() {
  std::vector<BoxRow> rows;
  for (int i = 0; i < 10000; ++i) {
    const std::string n = std::to_string(i);
    const std::string domain = i % 10 == 0 ? "xn--bcher-kva.example" : "shop" + n + ".example";
    rows.push_back(BoxRow{"spam-" + n, "offers" + n + "@" + domain, "01-04-2027 09:00AM",
                          "Special offer number " + n + " for you", "2400", "Shop " + n, i});
  }
  return rows;
}

// The best of a few builds, in milliseconds.
double pageMilliseconds(BoxPageInput& input, const BoxListing& listing) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    const std::string page = spamboxPage(input, listing, 0);
    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    best = std::min(best, took.count());
    if (page.empty()) std::puts("empty page");
  }
  return best;
}

int run() {
  QTemporaryDir dir;
  std::ofstream(dir.filePath("spambox.htm").toStdString()) << "<html><head><title>S</title></head><!--SSSPAM-->";
  EventLog log(dir.filePath("Grelvane.log").toStdString());
  const FrameContext frame{dir.path().toStdString(), std::string(64, 'S'), 30, false};
  const Settings settings;
  ShownRows shown;
  const std::vector<BoxRow> rows = fullBox();
  const BoxListing listing{[&rows] { return static_cast<int>(rows.size()); }, [&rows](int i) { return rows.at(i); }};
  std::printf("SpamBox page of %zu rows, %d shown, best of 5 builds:\n", rows.size(), settings.MESSAGES_PER_PAGE);
  for (const char* search : {"", "bücher", "offer number 9999", "no such text"}) {
    BoxPageInput input{frame, settings, log, shown, search};
    std::printf("  search %-20s %8.2f ms\n", (std::string("\"") + search + "\"").c_str(),
                pageMilliseconds(input, listing));
  }
  return 0;
}

}  // namespace
}  // namespace grelvane

int main() { return grelvane::run(); }
