// Digests of files' bytes, by which the state recognises a file again
// without keeping a copy of it: what a run found in an output, what it
// wrote there, what it read of CONFIG.BAK and AUTOEXEC.BAK, what a kept
// copy holds.
//
// XXH3 with 128 bits (Debian's libxxhash): it reads as fast as memory
// delivers, a block at a time, and 128 bits make two different files
// passing for one another a thing that does not happen by accident. It is
// no defence against someone who may write the state folder on purpose;
// the state folder is the user's own and closed to others (state_store.h)
// for that.
//
// Files are read through the seam a block at a time, so a file of any size
// takes the same small memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace confmerge {

struct Digest {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  bool operator==(const Digest&) const = default;
  // 32 lower-case hexadecimal digits.
  std::string text() const;
  // The digest of that text; nothing when it is not 32 hexadecimal digits.
  static std::optional<Digest> parse(std::string_view text);
};

// A digest made from bytes given a part at a time.
class DigestMaker {
 public:
  DigestMaker();
  ~DigestMaker();
  DigestMaker(const DigestMaker&) = delete;
  DigestMaker& operator=(const DigestMaker&) = delete;

  void add(const void* bytes, std::size_t n);
  Digest digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of a string's bytes.
Digest digest_of(std::string_view bytes);

// Called between two blocks of a long read or copy: false stops it (with
// kStopped), as when a signal asked the program to end.
using GoOn = std::function<bool()>;
// The code a read or copy stopped by its GoOn gives.
inline constexpr int kStopped = -1;

// Reads all of `file` from its start and gives its digest; errno value of
// a failed read, kStopped, or 0.
int digest_file(platform::File& file, Digest* out, const GoOn& go_on = nullptr);

// Copies all of `from` (from its start) into the empty file `to`, making
// the digest of what was read. errno value, kStopped, or 0; *read_failed
// tells whether a failure was reading `from` (a write cut short without a
// cause counts as a full disk).
int copy_with_digest(platform::File& from, platform::File& to, Digest* out, bool* read_failed,
                     const GoOn& go_on = nullptr);

}  // namespace confmerge
