// The memory of the tables' records.
//
// A run opens a dozen line tables one after the other, each filled once and
// then held while it is open. The blocks and text chunks of their records
// come from this pool and go back to it when a table's records go, so the
// next table reuses memory the run already has: fresh memory costs a page
// fault for every 4 KiB first touched. The pool never gives memory back
// while the program runs; it holds no more buffers of a size than were in
// use at once. A buffer is ordinary memory: only the parts of it that are
// used become resident. Its bytes are whatever its last user left there;
// its owner fills what it reads.
//
// The buffers are cut from regions of 2 MiB (platform/large_pages.h). The
// first regions are touched a small page at a time, so that a run of small
// tables stays small; once a table of thousands of records is being filled,
// or the run needs more than those regions, it holds megabytes, and further
// buffers come from regions of large pages: a table of 10 MB is then a few
// page faults, not thousands.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/large_pages.h"

namespace confmerge {

class PagePool {
 public:
  static PagePool& instance() {
    static PagePool pool;
    return pool;
  }

  // A buffer of `size` bytes.
  char* take(std::size_t size) {
    Shelf& s = shelf(size);
    if (s.free.empty()) return cut(size);
    char* bytes = s.free.back();
    s.free.pop_back();
    return bytes;
  }
  // Takes back a buffer that take(size) gave.
  void give(char* bytes, std::size_t size) { shelf(size).free.push_back(bytes); }
  // A table of thousands of records is being filled: new buffers come from
  // large pages from now on.
  void prefer_large_pages() { large_ = true; }

 private:
  struct Shelf {
    std::size_t size;
    std::vector<char*> free;
  };

  Shelf& shelf(std::size_t size) {
    for (Shelf& s : shelves_)
      if (s.size == size) return s;
    shelves_.push_back(Shelf{size, {}});
    return shelves_.back();
  }

  struct Region {
    char* bytes;
    std::size_t used;
    std::size_t size;
    bool large;
  };
  // Buffers start on a cache line.
  static constexpr std::size_t kAlign = 64;
  static constexpr std::size_t kSmall = 64u << 10;
  // Regions of small pages before the large ones.
  static constexpr std::size_t kSmallRegions = 2;

  // A new buffer from the first region of the pages preferred with room for
  // it, else from a new region. A region's rest too small for any buffer
  // stays unused, and untouched.
  char* cut(std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer each buffer is an allocation of its own,
    // so that a byte read or written past its end is caught.
    return owned_.emplace_back(std::make_unique_for_overwrite<char[]>(size)).get();
#endif
    size = (size + kAlign - 1) & ~(kAlign - 1);
    const bool large = large_ || regions_.size() >= kSmallRegions;
    for (Region& r : regions_)
      if (r.large == large && r.size - r.used >= size)
        return std::exchange(r.used, r.used + size) + r.bytes;
    // A small buffer rather goes where small pages have room than into a
    // new large page of which it would use little.
    if (size < kSmall)
      for (Region& r : regions_)
        if (r.size - r.used >= size) return std::exchange(r.used, r.used + size) + r.bytes;
    const std::size_t region_size =
        (size + platform::kLargePage - 1) / platform::kLargePage * platform::kLargePage;
    // Out of memory as operator new is: the new-handler may free some, or
    // end the run; without one the allocation fails.
    char* bytes;
    while ((bytes = platform::take_large_pages(region_size, large)) == nullptr) {
      const std::new_handler handler = std::get_new_handler();
      if (handler == nullptr) throw std::bad_alloc();
      handler();
    }
    regions_.push_back(Region{bytes, size, region_size, large});
    return bytes;
  }

  PagePool() = default;

  std::vector<Shelf> shelves_;
  std::vector<Region> regions_;
  bool large_ = false;
  std::vector<std::unique_ptr<char[]>> owned_;  // under the address sanitizer
};

// One buffer, given back to the pool when it goes.
class PageBuffer {
 public:
  explicit PageBuffer(std::size_t size) : bytes_(PagePool::instance().take(size)), size_(size) {}
  ~PageBuffer() {
    if (bytes_ != nullptr) PagePool::instance().give(bytes_, size_);
  }
  PageBuffer(PageBuffer&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(other.size_) {}
  PageBuffer& operator=(PageBuffer&&) = delete;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  char* data() const { return bytes_; }

 private:
  char* bytes_;
  std::size_t size_;
};

}  // namespace confmerge
