#include "platform/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace confmerge::platform {

char* take_large_pages(std::size_t bytes, bool large) {
  // One large page more than asked, so that an aligned region lies within;
  // the unaligned ends go back at once.
  const std::size_t mapped = bytes + kLargePage;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kLargePage - 1) & ~(std::uintptr_t{kLargePage} - 1);
  if (aligned > start) munmap(p, aligned - start);
  const std::uintptr_t end = start + mapped;
  if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  // Advice only: without large pages the region works the same.
  if (large) madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

}  // namespace confmerge::platform
