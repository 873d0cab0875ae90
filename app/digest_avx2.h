// XXH3 compiled a second time, for processors with AVX2 (digest_avx2.cpp,
// built with -mavx2): three times as many bytes a second as the build for
// every x86-64 processor (22 against 61 GB/s here), which a run that keeps
// and recognises files of megabytes feels. The digests are the same bytes
// from either build; digest.cpp takes this one where the processor and the
// system run AVX2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace confmerge::avx2 {

// Whether this build exists and the processor and system run it.
bool usable();

// XXH3_128bits_update on `state`, an XXH3_state_t the other build made and
// reset: the state's layout does not depend on the instructions used.
void update(void* state, const void* bytes, std::size_t n);

// XXH3_128bits of bytes[0, n).
void whole(const void* bytes, std::size_t n, std::uint64_t* high, std::uint64_t* low);

}  // namespace confmerge::avx2
