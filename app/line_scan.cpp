#include "app/line_scan.h"

#include <cstring>
#include <memory>

namespace confmerge {

namespace {

// The block a file is read in.
constexpr std::size_t kScanBlock = 64 * 1024;

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t rotate(std::uint64_t v, int by) { return (v << by) | (v >> (64 - by)); }

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// Four independent lanes, each word multiplied in: the lanes keep the
// processor's multipliers busy, so a long line costs about a byte a cycle
// or less.
void LineDigest::mix(const unsigned char* chunk) {
  for (int lane = 0; lane < 4; ++lane)
    lanes_[lane] = rotate(lanes_[lane] + load64(chunk + 8 * lane) * kPrime2, 31) * kPrime1;
}

void LineDigest::add(const char* bytes, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  length_ += n;
  if (carried_ > 0) {
    const std::size_t take = n < kChunk - carried_ ? n : kChunk - carried_;
    std::memcpy(carry_ + carried_, p, take);
    carried_ += take;
    p += take;
    n -= take;
    if (carried_ < kChunk) return;
    mix(carry_);
    carried_ = 0;
  }
  for (; n >= kChunk; p += kChunk, n -= kChunk) mix(p);
  std::memcpy(carry_, p, n);
  carried_ = n;
}

std::uint64_t LineDigest::finish() {
  if (carried_ > 0) {
    std::memset(carry_ + carried_, 0, kChunk - carried_);
    mix(carry_);
  }
  std::uint64_t h = length_ * kPrime1;
  for (int lane = 0; lane < 4; ++lane) h = rotate(h ^ (lanes_[lane] * kPrime2), 27) * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  *this = LineDigest();
  return h;
}

int scan_lines(platform::File& file, Lines* lines) {
  *lines = Lines();
  // Not cleared first: each read fills what is looked at.
  const auto block = std::make_unique_for_overwrite<char[]>(kScanBlock);
  LineDigest digest;
  std::uint64_t offset = 0;
  bool open_line = false;  // bytes of a line not yet ended
  for (;;) {
    const platform::IoResult r = file.read_at(offset, block.get(), kScanBlock);
    if (r.error != 0) return r.error;
    const char* p = block.get();
    const char* const end = p + r.bytes;
    while (p < end) {
      const auto* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = feed ? feed + 1 : end;
      digest.add(p, static_cast<std::size_t>(stop - p));
      open_line = feed == nullptr;
      if (feed) {
        lines->digests.push_back(digest.finish());
        lines->starts.push_back(offset + static_cast<std::uint64_t>(stop - block.get()));
      }
      p = stop;
    }
    offset += r.bytes;
    if (r.bytes < kScanBlock) break;
  }
  if (open_line) {
    lines->digests.push_back(digest.finish());
    lines->starts.push_back(offset);
    lines->last_unended = true;
  }
  return 0;
}

}  // namespace confmerge
