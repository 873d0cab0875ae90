// The disk is started on a file as it is written: a span once a mebibyte of
// it is written, a new span where a write does not go on from the last.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/writeback_ahead.h"

namespace confmerge::platform {
namespace {

using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;  // offset, length

// A file that only notes the spans it is asked to start on.
class SpanFile final : public File {
 public:
  IoResult read_at(std::uint64_t, void*, std::size_t) override { return {}; }
  IoResult write_at(std::uint64_t, const void*, std::size_t n) override { return {n, 0}; }
  std::int64_t length(int* error) override {
    *error = 0;
    return 0;
  }
  int truncate(std::uint64_t) override { return 0; }
  int sync() override { return 0; }
  void start_writeback(std::uint64_t offset, std::uint64_t n) override { started.emplace_back(offset, n); }
  int status(Status*) override { return 0; }
  int set_mode(unsigned) override { return 0; }

  Spans started;
};

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(WritebackAhead, StartsEachMebibyteAndANewSpanWhereAWriteJumps) {
  SpanFile file;
  WritebackAhead ahead(file);
  // 64 KiB at a time from the start: a span at each mebibyte; the rest
  // is the commit's.
  for (std::uint64_t at = 0; at < 2 * kMiB + 100; at += 64 << 10) ahead.wrote(at, at + (64 << 10));
  EXPECT_EQ(file.started, (Spans{{0, kMiB}, {kMiB, kMiB}}));
  // Elsewhere in the file: what was pending before the jump stays for the
  // commit, and the new span counts from where the write is.
  file.started.clear();
  ahead.wrote(10 * kMiB, 10 * kMiB + kMiB / 2);
  ahead.wrote(10 * kMiB + kMiB / 2, 11 * kMiB + 5);
  EXPECT_EQ(file.started, (Spans{{10 * kMiB, kMiB + 5}}));
}

}  // namespace
}  // namespace confmerge::platform
