// The copy every file can make of itself through its own reads and writes.
#include <cerrno>
#include <memory>

#include "platform/env.h"

namespace confmerge::platform {

IoResult File::copy_to(File& to, std::uint64_t offset, bool* read_failed) {
  // The block a copy moves at a time: a file of any size takes the same
  // small memory.
  constexpr std::size_t kBlock = 64 * 1024;
  *read_failed = false;
  IoResult done;
  // Each read fills what is written next: no need to clear it first.
  const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
  for (;;) {
    const IoResult r = read_at(offset + done.bytes, block.get(), kBlock);
    if (r.error != 0) {
      *read_failed = true;
      done.error = r.error;
      return done;
    }
    if (r.bytes == 0) return done;
    const IoResult w = to.write_at(offset + done.bytes, block.get(), r.bytes);
    done.bytes += w.bytes;
    if (w.bytes != r.bytes) {
      done.error = w.error != 0 ? w.error : ENOSPC;
      return done;
    }
  }
}

}  // namespace confmerge::platform
