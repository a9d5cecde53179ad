#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace grelvane {

// A table with the fixed index range 0 to LastIndex. An index outside it throws, never touches memory.
// The entries live on the heap so that tables of 10001 texts can be members of anything, and only from the first
// write on: until then every entry reads as empty, and a program that never fills its snapshots does not hold
// their tables (16 of them, 5 MB).
template <typename T, std::size_t LastIndex = 10000>
class FixedTable {
 public:
  static constexpr int kLastIndex = static_cast<int>(LastIndex);
  static constexpr int kSize = kLastIndex + 1;

  FixedTable() = default;
  FixedTable(const FixedTable& other) : entries_(copyOf(other)) {}
  FixedTable& operator=(const FixedTable& other) {
    if (this != &other) entries_ = copyOf(other);
    return *this;
  }
  FixedTable(FixedTable&&) noexcept = default;
  FixedTable& operator=(FixedTable&&) noexcept = default;

  T& at(long index) {
    const std::size_t i = checked(index);
    if (!entries_) entries_ = std::make_unique<Entries>();
    return (*entries_)[i];
  }
  const T& at(long index) const {
    static const T kEmpty{};
    const std::size_t i = checked(index);
    return entries_ ? (*entries_)[i] : kEmpty;
  }
  T& operator[](long index) { return at(index); }
  const T& operator[](long index) const { return at(index); }

 private:
  using Entries = std::array<T, LastIndex + 1>;

  static std::unique_ptr<Entries> copyOf(const FixedTable& other) {
    return other.entries_ ? std::make_unique<Entries>(*other.entries_) : nullptr;
  }
  static std::size_t checked(long index) {
    if (index < 0 || index > kLastIndex)
      throw std::out_of_range("table index " + std::to_string(index) + " outside 0 to " + std::to_string(kLastIndex));
    return static_cast<std::size_t>(index);
  }

  std::unique_ptr<Entries> entries_;
};

using TextTable = FixedTable<std::string>;

}  // namespace grelvane
