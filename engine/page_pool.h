// The memory of the tables' page caches.
//
// A run opens a dozen line tables of up to 10 MB one after the other, each
// read or filled once and then held while it is open. Their page buffers
// come from this pool and go back to it when a page is dropped or its table
// closed, so the next table reuses memory the run already has: fresh memory
// costs a page fault for every 4 KiB first touched, and faults are most of
// what filling a table in memory would cost. The pool never gives memory
// back while the program runs; it holds no more buffers of a size than were
// in use at once.
//
// Buffers of large pages (a line table's page of 1,024 records is about
// 1 MB) are cut from blocks of 2 MiB, aligned so that the kernel can back
// each block with one huge page where it allows that: a 10 MB table then
// costs five faults instead of about 2,500. A table's first page is not
// cut from a block: a small table (most runs' tables fit one page) would pay
// a whole 2 MiB huge page for the few records it uses, where ordinary
// memory costs only the 4 KiB pages touched. A buffer's bytes are whatever
// its last user left there; its owner fills what it reads.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace confmerge {

class PagePool {
 public:
  static PagePool& instance() {
    static PagePool pool;
    return pool;
  }

  // A buffer of `size` bytes; of ordinary memory, never a huge page, when
  // not `huge`.
  char* take(std::size_t size, bool huge = true) {
    Shelf& s = shelf(size, huge);
    if (s.free.empty()) {
      if (huge)
        stock(s);
      else
        stock_plain(s);
    }
    char* bytes = s.free.back();
    s.free.pop_back();
    return bytes;
  }
  // Takes back a buffer that take(size, huge) gave.
  void give(char* bytes, std::size_t size, bool huge = true) {
    shelf(size, huge).free.push_back(bytes);
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{2} << 20;
  // Pages smaller than this (a structure table's) are allocated one by
  // one: a huge page for each would be a waste.
  static constexpr std::size_t kBlockedFrom = 256u << 10;

  struct Shelf {
    std::size_t size;
    std::vector<char*> free;
  };
  struct FreeBlock {
    void operator()(char* p) const { ::operator delete(p, std::align_val_t{kBlock}); }
  };

  Shelf& shelf(std::size_t size, bool huge) {
    std::vector<Shelf>& shelves = huge ? shelves_ : plain_shelves_;
    for (Shelf& s : shelves)
      if (s.size == size) return s;
    shelves.push_back(Shelf{size, {}});
    return shelves.back();
  }

  void stock(Shelf& s) {
    if (s.size < kBlockedFrom || s.size > kBlock) {
      singles_.push_back(std::make_unique_for_overwrite<char[]>(s.size));
      s.free.push_back(singles_.back().get());
      return;
    }
    // The aligned operator new, so that running out of memory reaches the
    // program's new-handler (and the failure report) like any allocation.
    char* block = static_cast<char*>(::operator new(kBlock, std::align_val_t{kBlock}));
    blocks_.emplace_back(block);
    // Only a hint: without huge pages the block is ordinary memory.
    ::madvise(block, kBlock, MADV_HUGEPAGE);
    // Handed out from the block's start, so a block is touched in order.
    for (std::size_t n = kBlock / s.size; n > 0; --n) s.free.push_back(block + (n - 1) * s.size);
  }

  // Ordinary memory: only the parts of it that are used become resident.
  void stock_plain(Shelf& s) {
    singles_.push_back(std::make_unique_for_overwrite<char[]>(s.size));
    s.free.push_back(singles_.back().get());
  }

  PagePool() = default;

  std::vector<Shelf> shelves_;
  std::vector<Shelf> plain_shelves_;
  std::vector<std::unique_ptr<char, FreeBlock>> blocks_;
  std::vector<std::unique_ptr<char[]>> singles_;
};

// One page buffer, given back to the pool when it goes.
class PageBuffer {
 public:
  explicit PageBuffer(std::size_t size, bool huge = true)
      : bytes_(PagePool::instance().take(size, huge)), size_(size), huge_(huge) {}
  ~PageBuffer() {
    if (bytes_ != nullptr) PagePool::instance().give(bytes_, size_, huge_);
  }
  PageBuffer(PageBuffer&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(other.size_), huge_(other.huge_) {}
  PageBuffer& operator=(PageBuffer&&) = delete;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  char* data() const { return bytes_; }

 private:
  char* bytes_;
  std::size_t size_;
  bool huge_;
};

}  // namespace confmerge
