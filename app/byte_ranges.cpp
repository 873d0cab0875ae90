/*
 * Serves byte ranges of a file from a small ring of cached blocks. A copy is put together block by
 * block, each looked up by its aligned start and read on a miss, while a range larger than the
 * whole ring bypasses it. Comparing two ranges goes through such copies, a piece at a time.
 */
#include "app/byte_ranges.h"

#include <algorithm>
#include <cstring>

namespace confmerge {

namespace {

// The piece two ranges are compared by.
constexpr std::size_t kComparePiece = 4096;

}  // namespace

ByteRanges::ByteRanges(platform::File& file)
    : file_(file), blocks_(std::make_unique_for_overwrite<char[]>(kBlock * kSlots)) {}

const char* ByteRanges::block_at(std::uint64_t offset, std::size_t* valid) {
  const std::uint64_t start = offset - offset % kBlock;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (used_[slot] && starts_[slot] == start) {
      *valid = filled_[slot];
      return blocks_.get() + slot * kBlock;
    }
  }
  const std::size_t slot = next_;
  // Slots are replaced in turn; a hit does not postpone a block's replacement.
  next_ = (next_ + 1) % kSlots;
  char* block = blocks_.get() + slot * kBlock;
  const platform::IoResult r = file_.read_at(start, block, kBlock);
  if (r.error != 0) {
    // The failed read may have overwritten part of the old block, so the slot must not match
    // again.
    used_[slot] = false;
    error_ = r.error;
    return nullptr;
  }
  used_[slot] = true;
  starts_[slot] = start;
  filled_[slot] = r.bytes;
  *valid = r.bytes;
  return block;
}

bool ByteRanges::copy(std::uint64_t offset, std::size_t n, char* into) {
  if (n > kBlock * kSlots) {
    const platform::IoResult r = file_.read_at(offset, into, n);
    if (r.error != 0) error_ = r.error;
    return r.bytes == n;
  }
  while (n > 0) {
    std::size_t valid = 0;
    const char* block = block_at(offset, &valid);
    const std::size_t at = static_cast<std::size_t>(offset % kBlock);
    // A block cut short by the end of the file holds nothing from `valid` on: offset 20000 is byte
    // 3616 of its block, out of reach if only 3000 were read.
    if (block == nullptr || valid <= at) return false;
    const std::size_t take = std::min(n, valid - at);
    std::memcpy(into, block + at, take);
    into += take;
    offset += take;
    n -= take;
  }
  return true;
}

bool same_range(ByteRanges& a, std::uint64_t a_at, ByteRanges& b, std::uint64_t b_at,
                std::uint64_t n) {
  char left[kComparePiece];
  char right[kComparePiece];
  for (std::uint64_t done = 0; done < n;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kComparePiece, n - done));
    // Both sides are copied out because, when a and b are one object, the second read may replace
    // the block that served the first.
    if (!a.copy(a_at + done, piece, left) || !b.copy(b_at + done, piece, right)) return false;
    if (std::memcmp(left, right, piece) != 0) return false;
    done += piece;
  }
  return true;
}

}  // namespace confmerge
