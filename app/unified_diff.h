// The preview's unified diff (3 lines of context) between two versions of
// a file, as GNU diff writes it and GNU patch reads it, made from the files
// themselves.
//
// Lines are compared and printed by their exact bytes, their ends
// included (line_scan.h): a line whose end changed is a changed line, and
// a last line without an end is followed by "\ No newline at end of file".
// A line is compared by its digest and length, confirmed by its bytes
// (byte_ranges.h), and printed from the file a piece at a time, so the
// memory a diff takes grows with its number of lines, not with their
// length.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/byte_ranges.h"
#include "platform/env.h"

namespace confmerge {

// Where a diff goes: standard output, through the Env, in pieces. The
// first write that fails stops the rest (the console keeps the failure,
// and the program's end says so), and so does a signal that asks the
// program to end (interrupted() names it).
class DiffOutput {
 public:
  explicit DiffOutput(platform::Env& console);
  ~DiffOutput();
  DiffOutput(const DiffOutput&) = delete;
  DiffOutput& operator=(const DiffOutput&) = delete;

  void put(std::string_view bytes);
  // Bytes [offset, offset + n) of a file; false when they cannot be read
  // (from.error() tells why).
  bool put_range(ByteRanges& from, std::uint64_t offset, std::uint64_t n);
  // Writes what is gathered.
  void flush();

  bool stopped() const { return failed_ || interrupted_ != 0; }
  int interrupted() const { return interrupted_; }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  platform::Env& console_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  int interrupted_ = 0;
};

// One side of a diff: an open file, or none (the file is absent).
struct DiffSide {
  platform::File* file = nullptr;
  std::string label;  // the name after "--- " or "+++ " ("/dev/null" when absent)
};

// Which side a failed read was on.
enum class Side { From, To };

// Writes the diff from `from` to `to`, or nothing when they hold the same
// bytes (both absent, or both present with the same lines). errno value of
// a failed read (and *failed on which side), or 0.
int write_unified_diff(const DiffSide& from, const DiffSide& to, DiffOutput& out, Side* failed);

// What GNU patch reads as "create the empty file `name`": a header without
// hunks, in the form of git's extended diff headers. GNU patch takes every
// section after such a header for part of it, so these come after every
// other file's diff.
void write_created_empty(std::string_view name, DiffOutput& out);

}  // namespace confmerge
