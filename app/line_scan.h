// The lines of a file as the preview's diff sees them, without holding
// their bytes: each line is where it starts and a digest of its bytes.
//
// A line ends after its line feed (the last one may have none), so a
// line's bytes include its end: "COLS = 80\r\n" and "COLS = 80\n" are two
// different lines, and a CR alone ends no line, as GNU diff and patch see
// them. The file is read once, a block at a time, so memory grows with
// the number of lines and not with their length; the bytes stay in the
// file, for the comparison that confirms two digests (byte_ranges.h) and
// for printing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/env.h"

namespace confmerge {

// A 64-bit digest of a run of bytes given in pieces of any size: the same
// bytes give the same digest however they are cut.
class LineDigest {
 public:
  void add(const char* bytes, std::size_t n);
  // The digest of everything added since the last finish; starts afresh.
  std::uint64_t finish();

 private:
  static constexpr std::size_t kChunk = 32;  // four lanes of eight bytes
  void mix(const unsigned char* chunk);

  std::uint64_t lanes_[4] = {0, 0, 0, 0};
  std::uint64_t length_ = 0;
  unsigned char carry_[kChunk] = {};
  std::size_t carried_ = 0;
};

struct Lines {
  // Line i is bytes [starts[i], starts[i + 1]); one more start than lines.
  std::vector<std::uint64_t> starts{0};
  std::vector<std::uint64_t> digests;

  std::size_t count() const { return digests.size(); }
  std::uint64_t start(std::size_t i) const { return starts[i]; }
  std::uint64_t length(std::size_t i) const { return starts[i + 1] - starts[i]; }
  // The file's last byte is no line feed: its last line has no end.
  bool last_unended = false;
};

// Reads `file` from its start to its end into *lines. errno value of a
// failed read, or 0.
int scan_lines(platform::File& file, Lines* lines);

}  // namespace confmerge
