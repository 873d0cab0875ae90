// The disk started on a file as it is written, a span at a time, so that
// the commit at its end waits for less and the bytes go to the disk while
// the program goes on making the rest. For a file written in order from
// its start (a copy, an output) and for a table's spans of records.
#pragma once

#include <cstdint>

#include "platform/env.h"

namespace confmerge::platform {

class WritebackAhead {
 public:
  explicit WritebackAhead(File& file) : file_(file) {}

  // Bytes [from, to) of the file were just written. A write that does not
  // go on from the last one starts a span of its own.
  void wrote(std::uint64_t from, std::uint64_t to) {
    if (from != end_) started_ = from;
    end_ = to;
    if (end_ - started_ < kSpan) return;
    file_.start_writeback(started_, end_ - started_);
    started_ = end_;
  }

 private:
  // Large enough that the disk is given long runs, small enough that a
  // file of a few megabytes is mostly on its way before its commit.
  static constexpr std::uint64_t kSpan = std::uint64_t{1} << 20;
  File& file_;
  std::uint64_t started_ = 0;
  std::uint64_t end_ = 0;
};

}  // namespace confmerge::platform
