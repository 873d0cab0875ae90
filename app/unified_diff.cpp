#include "app/unified_diff.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/edit_script.h"
#include "app/line_scan.h"

namespace confmerge {

namespace {

// Lines of context around each change.
constexpr std::size_t kContext = 3;

constexpr std::string_view kNoNewline = "\n\\ No newline at end of file\n";

// Gives every distinct line a number, the same for lines of the same
// bytes on either side: lines are grouped by digest and length, and a
// line joins a group only once its bytes are found equal to the group's
// first line.
class LineNumbers {
 public:
  LineNumbers(ByteRanges& from, ByteRanges& to, std::size_t lines)
      : bytes_{&from, &to}, slots_(std::bit_ceil(2 * lines + 2), 0) {}

  // The number of the line; kFailed when a read failed (error()).
  static constexpr std::uint32_t kFailed = ~std::uint32_t{0};
  std::uint32_t number(Side side, std::uint64_t start, std::uint64_t length, std::uint64_t digest) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = static_cast<std::size_t>(digest) & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t taken = slots_[slot];
      if (taken == 0) {
        groups_.push_back({digest, length, start, side});
        slots_[slot] = static_cast<std::uint32_t>(groups_.size());
        return taken_number(slots_[slot]);
      }
      const Group& g = groups_[taken - 1];
      if (g.digest != digest || g.length != length) continue;
      ByteRanges& mine = bytes(side);
      ByteRanges& theirs = bytes(g.side);
      if (same_range(theirs, g.start, mine, start, length)) return taken_number(taken);
      if (int e = theirs.error()) return fail(g.side, e);
      if (int e = mine.error()) return fail(side, e);
    }
  }
  std::uint32_t distinct() const { return static_cast<std::uint32_t>(groups_.size()); }
  int error() const { return error_; }
  Side failed_side() const { return failed_side_; }

 private:
  struct Group {
    std::uint64_t digest;
    std::uint64_t length;
    std::uint64_t start;  // of its first line
    Side side;            // and where that is
  };
  static std::uint32_t taken_number(std::uint32_t slot_value) { return slot_value - 1; }
  ByteRanges& bytes(Side side) { return *bytes_[side == Side::From ? 0 : 1]; }
  std::uint32_t fail(Side side, int error) {
    error_ = error;
    failed_side_ = side;
    return kFailed;
  }

  ByteRanges* bytes_[2];
  std::vector<std::uint32_t> slots_;  // group index + 1, or 0 for none
  std::vector<Group> groups_;
  int error_ = 0;
  Side failed_side_ = Side::From;
};

// "start,count" of a hunk's side (GNU's form: the count left out when it is
// one; an empty side named by the line before it). `first` counts from 0.
std::string range(std::size_t first, std::size_t count) {
  const std::size_t start = count == 0 ? first : first + 1;
  return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

// One side's lines as a diff prints them.
struct Printed {
  const Lines& lines;
  ByteRanges& bytes;
};

// "mark", the line's bytes, and the note for a last line without an end.
bool print_line(DiffOutput& out, char mark, const Printed& side, std::size_t i) {
  out.put(std::string_view(&mark, 1));
  if (!out.put_range(side.bytes, side.lines.start(i), side.lines.length(i))) return false;
  if (i + 1 == side.lines.count() && side.lines.last_unended) out.put(kNoNewline);
  return true;
}

// A run of lines removed from the first side and added from the second.
struct Change {
  std::size_t a, a_count, b, b_count;
};

std::vector<Change> changes_of(const EditScript& script) {
  std::vector<Change> changes;
  const std::size_t na = script.removed.size(), nb = script.added.size();
  std::size_t i = 0, j = 0;
  while (i < na || j < nb) {
    if ((i < na && script.removed[i]) || (j < nb && script.added[j])) {
      Change c{i, 0, j, 0};
      while (i < na && script.removed[i]) ++i;
      while (j < nb && script.added[j]) ++j;
      c.a_count = i - c.a;
      c.b_count = j - c.b;
      changes.push_back(c);
    } else {
      ++i;  // a kept line, the same on both sides
      ++j;
    }
  }
  return changes;
}

// The hunks: changes closer than twice the context share one. false on a
// failed read (the side's ByteRanges say which).
bool print_hunks(const std::vector<Change>& changes, const Printed& from, const Printed& to,
                 DiffOutput& out) {
  const std::size_t na = from.lines.count();
  for (std::size_t first = 0; first < changes.size() && !out.stopped();) {
    std::size_t last = first;
    while (last + 1 < changes.size() &&
           changes[last + 1].a - (changes[last].a + changes[last].a_count) <= 2 * kContext)
      ++last;
    const Change& head = changes[first];
    const Change& tail = changes[last];
    const std::size_t before = std::min(kContext, head.a);
    const std::size_t tail_end = tail.a + tail.a_count;
    const std::size_t after = std::min(kContext, na - tail_end);
    const std::size_t a_lo = head.a - before, b_lo = head.b - before;
    const std::size_t a_hi = tail_end + after, b_hi = tail.b + tail.b_count + after;
    out.put("@@ -" + range(a_lo, a_hi - a_lo) + " +" + range(b_lo, b_hi - b_lo) + " @@\n");
    std::size_t i = a_lo;
    for (std::size_t c = first; c <= last; ++c) {
      const Change& change = changes[c];
      for (; i < change.a; ++i)
        if (!print_line(out, ' ', from, i)) return false;
      for (; i < change.a + change.a_count; ++i)
        if (!print_line(out, '-', from, i)) return false;
      for (std::size_t j = change.b; j < change.b + change.b_count; ++j)
        if (!print_line(out, '+', to, j)) return false;
    }
    for (; i < a_hi; ++i)
      if (!print_line(out, ' ', from, i)) return false;
    first = last + 1;
  }
  return true;
}

}  // namespace

DiffOutput::DiffOutput(platform::Env& console)
    : console_(console), buffer_(std::make_unique_for_overwrite<char[]>(kPiece)) {}

DiffOutput::~DiffOutput() { flush(); }

void DiffOutput::flush() {
  if (used_ > 0 && !stopped()) {
    if (const int signal = console_.interrupted())
      interrupted_ = signal;
    else if (console_.write_output(std::string_view(buffer_.get(), used_)) != 0)
      failed_ = true;
  }
  used_ = 0;
}

void DiffOutput::put(std::string_view bytes) {
  while (!bytes.empty() && !stopped()) {
    const std::size_t take = std::min(bytes.size(), kPiece - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
    if (used_ == kPiece) flush();
  }
}

bool DiffOutput::put_range(ByteRanges& from, std::uint64_t offset, std::uint64_t n) {
  while (n > 0 && !stopped()) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, kPiece - used_));
    if (!from.copy(offset, take, buffer_.get() + used_)) return false;
    used_ += take;
    offset += take;
    n -= take;
    if (used_ == kPiece) flush();
  }
  return true;
}

int write_unified_diff(const DiffSide& from, const DiffSide& to, DiffOutput& out, Side* failed) {
  Lines from_lines, to_lines;
  if (from.file) {
    if (int e = scan_lines(*from.file, &from_lines)) {
      *failed = Side::From;
      return e;
    }
  }
  if (to.file) {
    if (int e = scan_lines(*to.file, &to_lines)) {
      *failed = Side::To;
      return e;
    }
  }
  if (!from.file && !to.file) return 0;

  // An absent side reads as no lines; its ranges are never read.
  platform::File* const any = from.file ? from.file : to.file;
  ByteRanges from_bytes(from.file ? *from.file : *any), to_bytes(to.file ? *to.file : *any);
  LineNumbers numbers(from_bytes, to_bytes, from_lines.count() + to_lines.count());
  std::vector<std::uint32_t> a(from_lines.count()), b(to_lines.count());
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = numbers.number(Side::From, from_lines.start(i), from_lines.length(i), from_lines.digests[i]);
    if (a[i] == LineNumbers::kFailed) break;
  }
  for (std::size_t j = 0; j < b.size() && numbers.error() == 0; ++j) {
    b[j] = numbers.number(Side::To, to_lines.start(j), to_lines.length(j), to_lines.digests[j]);
  }
  if (numbers.error() != 0) {
    *failed = numbers.failed_side();
    return numbers.error();
  }
  // The same lines, each confirmed: the same bytes.
  if (from.file && to.file && a == b) return 0;

  const std::vector<Change> changes = changes_of(edit_script(a, b, numbers.distinct()));
  out.put("--- " + from.label + "\n+++ " + to.label + "\n");
  if (!print_hunks(changes, Printed{from_lines, from_bytes}, Printed{to_lines, to_bytes}, out)) {
    const bool from_failed = from_bytes.error() != 0;
    *failed = from_failed ? Side::From : Side::To;
    const int e = from_failed ? from_bytes.error() : to_bytes.error();
    return e != 0 ? e : EIO;  // shorter than when it was read: changed meanwhile
  }
  return 0;
}

void write_created_empty(std::string_view name, DiffOutput& out) {
  std::string header = "diff --git ";
  header.append(name).append(" ").append(name).append("\nnew file mode 100644\n");
  out.put(header);
}

}  // namespace confmerge
