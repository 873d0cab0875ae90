// The page pool cuts buffers from regions of small pages and then of large
// ones: every buffer it gives is its own bytes, whatever the mix of sizes,
// and one given back is given again for the same size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/page_pool.h"

namespace confmerge {
namespace {

TEST(PagePool, BuffersNeverOverlapAcrossSmallAndLargeRegions) {
  // Sizes as the record stores ask: text chunks that fill a region eight at
  // a time, record blocks, and odd sizes; together well past the regions of
  // small pages.
  const std::size_t sizes[] = {256u << 10, 10240, 8192, 100, (256u << 10) + 4096, 3 << 20};
  struct Taken {
    char* bytes;
    std::size_t size;
    unsigned char fill;
  };
  std::vector<Taken> taken;
  for (int i = 0; i < 120; ++i) {
    const std::size_t size = sizes[i % std::size(sizes)];
    char* bytes = PagePool::instance().take(size);
    const auto fill = static_cast<unsigned char>(i + 1);
    std::memset(bytes, fill, size);
    taken.push_back({bytes, size, fill});
  }
  for (const Taken& t : taken)
    for (std::size_t at = 0; at < t.size; at += 512)
      ASSERT_EQ(static_cast<unsigned char>(t.bytes[at]), t.fill) << at;
  for (const Taken& t : taken) PagePool::instance().give(t.bytes, t.size);

  // Given back, a buffer serves the next ask of its size.
  char* again = PagePool::instance().take(sizes[0]);
  bool reused = false;
  for (const Taken& t : taken) reused = reused || (t.bytes == again && t.size == sizes[0]);
  EXPECT_TRUE(reused);
  PagePool::instance().give(again, sizes[0]);
}

}  // namespace
}  // namespace confmerge
