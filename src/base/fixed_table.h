#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace grelvane {

// A table with the fixed index range 0 to LastIndex. An index outside it throws, never touches memory.
// The entries live on the heap so that tables of 10001 texts can be members of anything.
template <typename T, std::size_t LastIndex = 10000>
class FixedTable {
 public:
  static constexpr int kLastIndex = static_cast<int>(LastIndex);
  static constexpr int kSize = kLastIndex + 1;

  FixedTable() : entries_(std::make_unique<std::array<T, LastIndex + 1>>()) {}
  FixedTable(const FixedTable& other) : entries_(std::make_unique<std::array<T, LastIndex + 1>>(*other.entries_)) {}
  FixedTable& operator=(const FixedTable& other) {
    *entries_ = *other.entries_;
    return *this;
  }
  FixedTable(FixedTable&&) noexcept = default;
  FixedTable& operator=(FixedTable&&) noexcept = default;

  T& at(long index) { return (*entries_)[checked(index)]; }
  const T& at(long index) const { return (*entries_)[checked(index)]; }
  T& operator[](long index) { return at(index); }
  const T& operator[](long index) const { return at(index); }

 private:
  static std::size_t checked(long index) {
    if (index < 0 || index > kLastIndex)
      throw std::out_of_range("table index " + std::to_string(index) + " outside 0 to " + std::to_string(kLastIndex));
    return static_cast<std::size_t>(index);
  }

  std::unique_ptr<std::array<T, LastIndex + 1>> entries_;
};

using TextTable = FixedTable<std::string>;

}  // namespace grelvane
