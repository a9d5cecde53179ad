#include "mail/array_sort.h"

#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/fixed_table.h"

namespace grelvane {
namespace {

using Texts = std::vector<std::string>;

// The quicksort written the plain recursive way, both sorts of a step in the order "j <= mid": the order of equal
// keys that callers rely on is whatever this gives.
template <typename Keys, typename Companion>
void referenceSortPair(Keys& keys, Companion& companion, long low, long high) {
  if (low >= high) return;
  const long mid = (low + high) / 2;
  const auto pivot = keys[mid];
  long i = low, j = high;
  do {
    while (keys[i] < pivot) ++i;
    while (keys[j] > pivot) --j;
    if (i <= j) {
      std::swap(keys[i], keys[j]);
      std::swap(companion[i], companion[j]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (j <= mid) {
    referenceSortPair(keys, companion, low, j);
    referenceSortPair(keys, companion, i, high);
  } else {
    referenceSortPair(keys, companion, i, high);
    referenceSortPair(keys, companion, low, j);
  }
}

TEST(QuickSortPair, EqualKeysComeOutInTheFixedOrder) {
  std::vector<int64_t> keys{5, 5, 5};
  Texts companions{"A", "B", "C"};
  quickSortPair(keys, companions, 0, 2);
  EXPECT_EQ(companions, (Texts{"C", "B", "A"}));
}

TEST(QuickSort, ComparesTextsCodeUnitByCodeUnit) {
  const struct {
    Texts input;
    Texts sorted;
  } cases[] = {
      {{"b", "a", "B", "A"}, {"A", "B", "a", "b"}},  // capitals first
      {{"zed", "adam", "Zed"}, {"Zed", "adam", "zed"}},
      {{"\xC3\x9F", "~", "z", "Z"}, {"Z", "z", "~", "\xC3\x9F"}},  // UTF-8 bytes sort after every ASCII one
      {{"ab", "a", "", "a b"}, {"", "a", "a b", "ab"}},
  };
  for (auto c : cases) {
    quickSort(c.input, 0, static_cast<long>(c.input.size()) - 1);
    EXPECT_EQ(c.input, c.sorted);
  }
}

TEST(QuickSort, RangesOfOneEntryOrNoneChangeNothing) {
  Texts texts{"c", "b", "a"};
  quickSort(texts, 1, 1);
  quickSort(texts, 2, 0);
  EXPECT_EQ(texts, (Texts{"c", "b", "a"}));

  Texts empty;
  quickSort(empty, 0, -1);
  quickSort(empty, -2, -2);  // -2 for high of an empty table is -1
  EXPECT_TRUE(empty.empty());
}

TEST(QuickSort, SortsOnlyTheGivenRange) {
  Texts texts{"z", "d", "c", "b", "a"};
  quickSort(texts, 1, 3);
  EXPECT_EQ(texts, (Texts{"z", "b", "c", "d", "a"}));
}

TEST(QuickSort, MinusTwoMeansTheWholeFixedTable) {
  FixedTable<int64_t> times;
  for (long i = 0; i <= FixedTable<int64_t>::kLastIndex; ++i) times[i] = (i * 7919) % 10007;
  quickSort(times, -2, -2);
  for (long i = 1; i <= FixedTable<int64_t>::kLastIndex; ++i) ASSERT_LE(times[i - 1], times[i]) << i;
}

TEST(QuickSort, AFixedTableRefusesARangeBeyondItsEnd) {
  TextTable texts;
  EXPECT_THROW(quickSort(texts, 0, TextTable::kLastIndex + 1), std::out_of_range);
}

// Random tables with few distinct keys, so that equal keys meet in every pass; the companion records where each
// key came from, which shows the order of equal keys.
TEST(QuickSortPair, GivesTheSameOrderAsThePlainRecursiveSort) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 400; ++round) {
    const long size = std::uniform_int_distribution<long>(0, 300)(random);
    const int distinct = std::uniform_int_distribution<int>(1, 6)(random);
    std::vector<int64_t> keys(size);
    for (auto& key : keys) key = std::uniform_int_distribution<int>(1, distinct)(random);
    std::vector<long> origins(size);
    for (long i = 0; i < size; ++i) origins[i] = i;
    const long low = size ? std::uniform_int_distribution<long>(0, size - 1)(random) : 0;
    const long high = size ? std::uniform_int_distribution<long>(low, size - 1)(random) : -1;

    auto expectedKeys = keys;
    auto expectedOrigins = origins;
    referenceSortPair(expectedKeys, expectedOrigins, low, high);
    quickSortPair(keys, origins, low, high);
    ASSERT_EQ(origins, expectedOrigins) << "round " << round << ", " << size << " entries, range " << low << "-"
                                        << high;
    ASSERT_EQ(keys, expectedKeys);
  }
}

TEST(QuickSortPair, WorksOnFixedTablesOfTextsAsOnVectors) {
  TextTable keys, companions;
  std::vector<std::string> vectorKeys, vectorCompanions;
  const char* const names[] = {"b", "a", "b", "C", "a", "b"};
  for (long i = 0; i < 6; ++i) {
    keys[i] = vectorKeys.emplace_back(names[i]);
    companions[i] = vectorCompanions.emplace_back(std::to_string(i));
  }
  quickSortPair(keys, companions, 0, 5);
  quickSortPair(vectorKeys, vectorCompanions, 0, 5);
  for (long i = 0; i < 6; ++i) {
    EXPECT_EQ(keys[i], vectorKeys[i]);
    EXPECT_EQ(companions[i], vectorCompanions[i]);
  }
  EXPECT_EQ(vectorKeys, (Texts{"C", "a", "a", "b", "b", "b"}));
}

// 20001 entries, the size of the import dialog's tables, in orders that make a plain recursive quicksort nest
// deeply (the organ pipe nests about 10000 calls with the middle entry as pivot).
using ImportTable = FixedTable<std::string, 20000>;

ImportTable tableInOrder(const std::string& order) {
  ImportTable table;
  const long last = ImportTable::kLastIndex;
  for (long i = 0; i <= last; ++i) {
    long rank = i;
    if (order == "reverse") rank = last - i;
    if (order == "equal") rank = 0;
    if (order == "organ pipe") rank = std::min(i, last - i);
    table[i] = std::to_string(100000 + rank);
  }
  return table;
}

TEST(QuickSort, SortsLargeUnfavourableTablesOnASmallStack) {
  for (const std::string order : {"sorted", "reverse", "equal", "organ pipe"}) {
    ImportTable table = tableInOrder(order);
    std::unique_ptr<QThread> thread(QThread::create([&table] { quickSort(table, 0, ImportTable::kLastIndex); }));
    thread->setStackSize(256 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait(60000)) << order;
    for (long i = 1; i <= ImportTable::kLastIndex; ++i) ASSERT_LE(table[i - 1], table[i]) << order << " at " << i;
  }
}

}  // namespace
}  // namespace grelvane
