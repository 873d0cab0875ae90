// Byte ranges of an open file, read through a few cached blocks.
//
// The preview's diff keeps only where each line starts (line_scan.h); it
// reads a line's bytes again to confirm that two lines with one digest are
// the same, and to print it. Those reads go mostly forward through each
// file, with short jumps back, so a handful of small blocks serve them with
// one read per block; a range longer than the cache is read straight into
// the caller's buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/env.h"

namespace confmerge {

class ByteRanges {
 public:
  explicit ByteRanges(platform::File& file);

  // Copies n bytes from `offset` into `into`. False when they cannot all
  // be read; error() then tells why (0: the file is shorter than it was).
  bool copy(std::uint64_t offset, std::size_t n, char* into);
  int error() const { return error_; }

 private:
  static constexpr std::size_t kBlock = 16 * 1024;
  static constexpr std::size_t kSlots = 4;

  // The cached block that holds `offset`, read when it is not there yet;
  // nullptr on a failed read.
  const char* block_at(std::uint64_t offset, std::size_t* valid);

  platform::File& file_;
  std::unique_ptr<char[]> blocks_;
  std::array<std::uint64_t, kSlots> starts_;
  std::array<std::size_t, kSlots> filled_{};
  std::array<bool, kSlots> used_{};
  std::size_t next_ = 0;  // the slot replaced next
  int error_ = 0;
};

// Whether bytes [a_at, a_at + n) of `a` and [b_at, b_at + n) of `b` are the
// same (they may be two ranges of one file). False when either cannot be
// read (see ByteRanges::error()).
bool same_range(ByteRanges& a, std::uint64_t a_at, ByteRanges& b, std::uint64_t b_at,
                std::uint64_t n);

}  // namespace confmerge
