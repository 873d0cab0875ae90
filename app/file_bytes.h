// File reads, copies, comparisons and replaces through the platform seam,
// for the edges of the program (backups, undo, dry run, report). Copies are
// the platform's (the kernel moves the bytes where it can, else a block at
// a time) and comparisons go a block at a time, so that a file of any size
// takes the same small memory; only the small files of the state are read
// whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace confmerge {

// The block the comparisons read at a time.
inline constexpr std::size_t kCopyBlock = 64 * 1024;

// Reads all of `name` into *bytes; errno value or 0 (ENOENT when missing).
// For small files only.
int read_all(platform::Env& env, std::string_view name, std::string* bytes);

// Where the bytes written by a copy come from: a string, or all of an open
// file read from its start (the file is only read, never moved or closed).
class ByteSource {
 public:
  // Not explicit: a string or a file stands for its bytes where a source is
  // asked for.
  ByteSource(std::string_view bytes) : bytes_(bytes) {}
  ByteSource(const std::string& bytes) : bytes_(bytes) {}
  ByteSource(platform::File& file) : file_(&file) {}

  // Writes all of the source into `to` from offset 0. errno value or 0;
  // *source_failed tells whether the failure was reading the source.
  int write_to(platform::File& to, bool* source_failed) const;

 private:
  std::string_view bytes_;
  platform::File* file_ = nullptr;
};

// Whether two open files hold the same bytes; false too when either cannot
// be read, and then *error (when given) is the errno value (0 otherwise).
bool same_bytes(platform::File& a, platform::File& b, int* error = nullptr);

// Whether the open file `a` holds the same bytes as `name`; false when
// `name` is missing, or when either cannot be read (then *error is set).
bool same_bytes(platform::File& a, platform::Env& env, std::string_view name,
                int* error = nullptr);

// Replaces (or creates) `target` in one step with the bytes of `source`: a
// new file `temp` beside it with its owner and mode, written, committed,
// renamed over it, and the folder committed. The temporary file is removed
// when a step fails. errno value or 0; *source_failed (when given) tells
// whether the failure was reading the source.
int replace_file(platform::Env& env, std::string_view target, std::string_view temp,
                 const ByteSource& source, bool* source_failed = nullptr);

}  // namespace confmerge
