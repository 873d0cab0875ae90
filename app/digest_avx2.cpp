// XXH3 for AVX2; see digest_avx2.h. This file is compiled with -mavx2, so
// it includes nothing but the C header whose functions are all its own
// (XXH_INLINE_ALL makes them static): an inline function of a shared
// header compiled here could be the one the whole program links, and run
// where AVX2 does not.
#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_AVX2
#include <xxhash.h>

#include "app/digest_avx2.h"

namespace confmerge::avx2 {

void update(void* state, const void* bytes, std::size_t n) {
  XXH3_128bits_update(static_cast<XXH3_state_t*>(state), bytes, n);
}

void whole(const void* bytes, std::size_t n, std::uint64_t* high, std::uint64_t* low) {
  const XXH128_hash_t h = XXH3_128bits(bytes, n);
  *high = h.high64;
  *low = h.low64;
}

}  // namespace confmerge::avx2
