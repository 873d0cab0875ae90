// Memory in large pages, for the buffers a run fills and keeps.
//
// On the machines the tool runs on, the first touch of each 4 KiB page of
// fresh memory costs a fault that takes microseconds (many more under a
// hypervisor); a run that holds a table of 10 MB touches thousands of them.
// A region asked for here is aligned on the large page size and offered to
// the kernel for large pages, so a fault fills 2 MiB at once. Where the
// kernel keeps large pages for nothing, the region is ordinary memory. It is
// never given back: the program ends soon after the last table goes.
#pragma once

#include <cstddef>

namespace confmerge::platform {

// The size the regions are made in: one large page.
inline constexpr std::size_t kLargePage = std::size_t{2} << 20;

// A region of `bytes` (a multiple of kLargePage), aligned on kLargePage and,
// when `large`, offered for large pages (else it is touched a small page at
// a time, as a small user of memory wants); nullptr when there is no memory
// for it.
char* take_large_pages(std::size_t bytes, bool large);

}  // namespace confmerge::platform
