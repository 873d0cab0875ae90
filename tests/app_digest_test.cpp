// The digests the state keeps recognise files on any processor: the build
// of XXH3 for AVX2 must give what the build for every x86-64 processor
// gives, for every length and however the bytes are handed over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "app/digest.h"
#include "app/digest_avx2.h"

namespace confmerge {
namespace {

Digest reference(const std::string& bytes, std::size_t n) {
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), n);
  return Digest{h.high64, h.low64};
}

TEST(Digest, TheSameFromEitherBuildForEveryLengthAndCut) {
  std::string bytes(std::size_t{3} << 20, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  // Around XXH3's own steps: 16, 128 and 240 bytes, its 64-byte stripes,
  // 1,024-byte blocks and 256-byte internal buffer; then files of megabytes.
  const std::size_t lengths[] = {0,    1,    3,    16,    17,    128,          129,
                                 240,  241,  255,  256,   257,   1023,         1024,
                                 1025, 4096, 65543, (std::size_t{1} << 20) + 3, bytes.size()};
  const std::size_t cuts[] = {1, 63, 256, 4096, 65536, 200000};
  for (std::size_t n : lengths) {
    const Digest expected = reference(bytes, n);
    EXPECT_EQ(digest_of(std::string_view(bytes).substr(0, n)), expected) << n;
    for (std::size_t cut : cuts) {
      if (cut == 1 && n > 4096) continue;  // a byte at a time: the small ones say it
      DigestMaker maker;
      for (std::size_t at = 0; at < n; at += cut) maker.add(bytes.data() + at, std::min(cut, n - at));
      EXPECT_EQ(maker.digest(), expected) << n << " in pieces of " << cut;
    }
    // Small pieces and large ones by turns: the two builds on one state.
    DigestMaker mixed;
    for (std::size_t at = 0, turn = 0; at < n; ++turn) {
      const std::size_t piece = std::min<std::size_t>(turn % 2 == 0 ? 100 : 70000, n - at);
      mixed.add(bytes.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(mixed.digest(), expected) << n << " in mixed pieces";
    if (avx2::usable()) {
      Digest d;
      avx2::whole(bytes.data(), n, &d.high, &d.low);
      EXPECT_EQ(d, expected) << n;
    }
  }
}

}  // namespace
}  // namespace confmerge
