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
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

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
    if (s.free.empty()) {
      owned_.push_back(std::make_unique_for_overwrite<char[]>(size));
      return owned_.back().get();
    }
    char* bytes = s.free.back();
    s.free.pop_back();
    return bytes;
  }
  // Takes back a buffer that take(size) gave.
  void give(char* bytes, std::size_t size) { shelf(size).free.push_back(bytes); }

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

  PagePool() = default;

  std::vector<Shelf> shelves_;
  std::vector<std::unique_ptr<char[]>> owned_;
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
