// The lines of a text file as the import sees them.
//
// A line ends at CR or LF; the other one of the two directly after it
// belongs to the same end (so CR LF and LF CR are one end, CR CR two). 0x1A
// is dropped wherever it stands and takes no column, but it is a byte of
// its own: CR 0x1A LF is two ends. A line keeps its first `width` bytes
// (the rest is only scanned for its end), and gives a line when a byte of
// it was kept or an end was found: an empty line is a line, and so is a
// last line without an end, but bytes that are all 0x1A after the last end
// are none.
//
// The bytes are fed a block at a time, in file order; each line goes to the
// sink's append_image(bytes, n) with its n <= width bytes, from where it
// stands in the block when it stands whole there, else through one reused
// image, so the memory does not grow with a line's length. The import
// (text_io.h) appends them to a table; whatever must see a file's lines as
// a table holds them uses the same.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace confmerge {

inline constexpr char kEndOfFileByte = 0x1A;

template <class Sink>
class LineImager {
 public:
  LineImager(Sink& sink, std::size_t width) : sink_(sink), image_(width, ' ') {}

  void feed(const char* p, const char* end) {
    while (p < end) {
      if (pair_ != 0) {
        // The byte right after an end: the other end byte joins it.
        char partner = pair_;
        pair_ = 0;
        if (*p == partner) {
          ++p;
          continue;
        }
      }
      if (stored_ == image_.size()) {
        p = skip_to_end(p, end);
        if (p == end) return;
      }
      const char* stop = plain_run_end(p, end);
      // Most lines: a whole one in the block, ended here with nothing to
      // drop, goes to the sink from where it stands.
      if (stored_ == 0 && stop != end && *stop != kEndOfFileByte &&
          static_cast<std::size_t>(stop - p) <= image_.size()) {
        append_line(p, static_cast<std::size_t>(stop - p));
        pair_ = *stop == '\r' ? '\n' : '\r';
        p = stop + 1;
        continue;
      }
      // Otherwise a run of plain bytes goes into the image at once, as far
      // as it has room.
      if (stop != p) {
        const std::size_t n = std::min(static_cast<std::size_t>(stop - p), image_.size() - stored_);
        std::memcpy(image_.data() + stored_, p, n);
        stored_ += n;
        any_ = true;
        p += n;
        continue;
      }
      const char c = *p++;
      if (c == '\r' || c == '\n') {
        finish_line();
        pair_ = c == '\r' ? '\n' : '\r';
      }
      // 0x1A is dropped.
    }
  }

  // The end of the input: a last line without an end still counts when a
  // byte of it was stored.
  void finish() {
    if (any_) finish_line();
  }

  std::uint32_t appended() const { return appended_; }

 private:
  static bool special(char c) { return c == '\r' || c == '\n' || c == kEndOfFileByte; }

  // The first CR, LF or 0x1A at or after p (or end): sixteen bytes at a
  // time compared with all three where the processor has the instructions
  // for it (every x86-64 has); elsewhere, as all three are below 0x1B,
  // eight bytes at a time are passed over when none of them is.
  static const char* plain_run_end(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), eof = _mm_set1_epi8(kEndOfFileByte);
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                       _mm_cmpeq_epi8(v, eof));
      if (const int mask = _mm_movemask_epi8(hit))
        return p + std::countr_zero(static_cast<unsigned>(mask));
      p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kOnes = 0x0101010101010101u;
      constexpr std::uint64_t kHighs = 0x8080808080808080u;
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // The lowest byte flagged here is below 0x1B (a borrow only flags
        // bytes above a true one); higher flags may be false.
        const std::uint64_t below = (w - kOnes * 0x1B) & ~w & kHighs;
        if (below == 0) {
          p += 8;
          continue;
        }
        const char* q = p + (std::countr_zero(below) >> 3);
        if (special(*q)) return q;
        p = q + 1;
      }
    }
    while (p < end && !special(*p)) ++p;
    return p;
  }

  // The first CR or LF at or after p (or end): the rest of a line that has
  // filled the image is not stored.
  static const char* skip_to_end(const char* p, const char* end) {
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
    const char* limit = cr ? static_cast<const char*>(cr) : end;
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(limit - p));
    return lf ? static_cast<const char*>(lf) : limit;
  }

  void finish_line() {
    // Past what was stored the image is blanks.
    append_line(image_.data(), stored_);
    std::memset(image_.data(), ' ', stored_);
    stored_ = 0;
  }

  void append_line(const char* line, std::size_t n) {
    sink_.append_image(line, n);
    ++appended_;
    any_ = false;
  }

  Sink& sink_;
  std::vector<char> image_;
  std::size_t stored_ = 0;
  bool any_ = false;  // a byte of the current line was stored
  char pair_ = 0;     // the byte that would complete the last end, or 0
  std::uint32_t appended_ = 0;
};

}  // namespace confmerge
