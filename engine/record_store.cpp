#include "engine/record_store.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/short_copy.h"
#include "engine/table_file.h"

namespace confmerge {
namespace {

// Character fields at least this wide keep only their text; narrower ones
// (a line code, a number, a flag) cost less kept whole.
constexpr int kWideFrom = 32;
// Blanks to compare a field's tail with (the widest character field).
const char* blanks() {
  static const std::vector<char> b(65536, ' ');
  return b.data();
}

// What pad_short reads for an empty text (the wide blanks() would make 64
// KiB resident for it).
constexpr std::array<char, kPadWidth> kEmptyText = [] {
  std::array<char, kPadWidth> a{};
  a.fill(' ');
  return a;
}();

}  // namespace

RecordStore::RecordStore(const std::vector<FieldDesc>& fields, int record_length)
    : record_length_(static_cast<std::uint32_t>(record_length)) {
  std::uint32_t narrow_from = 0;
  auto add_narrow = [&](std::uint32_t to) {
    if (to > narrow_from) narrow_segments_.push_back({narrow_from, to - narrow_from});
  };
  for (const FieldDesc& f : fields) {
    if (f.type != 'C' || f.width < kWideFrom) continue;
    const auto offset = static_cast<std::uint32_t>(f.offset);
    add_narrow(offset);
    wide_.push_back({offset, static_cast<std::uint32_t>(f.width)});
    narrow_from = offset + static_cast<std::uint32_t>(f.width);
  }
  add_narrow(record_length_);
  for (const Segment& s : narrow_segments_) narrow_size_ += s.length;
  arenas_[0] = own_.get();
}

void RecordStore::resize(std::uint32_t n) {
  const std::size_t w = wide_.size();
  if (n < size_) {
    for (std::uint32_t i = n; i < size_; ++i)
      for (std::size_t k = 0; k < w; ++k) release(spans_at(i)[k]);
    while (blocks_.size() * kBlockRecords >= n + kBlockRecords) blocks_.pop_back();
    size_ = n;
    adopt_sparse_shared();
  } else if (n > size_) {
    while (blocks_.size() * kBlockRecords < n) add_block();
    // Blocks are reused: the new records are blanked here, a block's part
    // at a time.
    for (std::uint32_t i = size_; i < n;) {
      const std::uint32_t part = std::min(n, (i / kBlockRecords + 1) * kBlockRecords) - i;
      if (part == 1) {
        blank_short(narrow_at(i), narrow_size_);
      } else {
        std::memset(narrow_at(i), ' ', part * narrow_size_);
      }
      std::fill_n(spans_at(i), part * w, Span{});
      i += part;
    }
  }
  size_ = n;
}

void RecordStore::expand(std::uint32_t i, char* out, std::uint32_t* extents) const {
  const char* narrow = narrow_at(i);
  for (const Segment& s : narrow_segments_) {
    copy_short(out + s.offset, narrow, s.length);
    narrow += s.length;
  }
  const Span* spans = spans_at(i);
  for (std::size_t k = 0; k < wide_.size(); ++k) {
    char* field = out + wide_[k].offset;
    const auto length = static_cast<std::uint32_t>(spans[k].length);
    copy_short(field, at(spans[k].offset), length);
    const std::uint32_t dirty = extents ? extents[k] : wide_[k].length;
    if (dirty > length) blank_short(field + length, dirty - length);
    if (extents) extents[k] = length;
  }
}

void RecordStore::expand_run(std::uint32_t first, std::uint32_t count, char* out,
                             std::uint32_t* extents) const {
  // The layout in locals: stores through `out` may alias any member.
  const Segment* const segments = narrow_segments_.data();
  const std::size_t segment_count = narrow_segments_.size();
  const Segment* const wide = wide_.data();
  const std::size_t w = wide_.size();
  const std::uint32_t record_length = record_length_;
  for (std::uint32_t i = first; i < first + count;) {
    // The records of one block lie side by side.
    const std::uint32_t block_end = (i / kBlockRecords + 1) * kBlockRecords;
    const std::uint32_t in_block = std::min(first + count, block_end) - i;
    const char* narrow = narrow_at(i);
    const Span* spans = spans_at(i);
    for (std::uint32_t r = 0; r < in_block; ++r, out += record_length, extents += w) {
      for (std::size_t g = 0; g < segment_count; ++g) {
        copy_short(out + segments[g].offset, narrow, segments[g].length);
        narrow += segments[g].length;
      }
      for (std::size_t k = 0; k < w; ++k, ++spans) {
        char* field = out + wide[k].offset;
        const auto length = static_cast<std::uint32_t>(spans->length);
        if (length <= kPadWidth && wide[k].length >= kPadWidth) {
          // Most lines: the text and the blanks after it in one layout of
          // the field's first bytes, whatever the length.
          pad_short(field, length > 0 ? at(spans->offset) : kEmptyText.data(), length);
          if (extents[k] > kPadWidth) blank_short(field + kPadWidth, extents[k] - kPadWidth);
        } else {
          if (length > 0) copy_short(field, at(spans->offset), length);
          if (extents[k] > length) blank_short(field + length, extents[k] - length);
        }
        extents[k] = length;
      }
    }
    i += in_block;
  }
}

void RecordStore::expand_field(std::uint32_t i, std::size_t k, char* field,
                               std::uint32_t* extent) const {
  const Span& s = spans_at(i)[k];
  const auto length = static_cast<std::uint32_t>(s.length);
  copy_short(field, at(s.offset), length);
  if (*extent > length) blank_short(field + length, *extent - length);
  *extent = length;
}

void RecordStore::set_field_text(std::uint32_t i, std::size_t k, const char* bytes, std::size_t n) {
  set_text(spans_at(i)[k], bytes, trimmed_length(bytes, n));
  if (end_ > 2 * live_ + 2 * kChunk) rebuild();
}

int RecordStore::narrow_position(int offset) const {
  int position = 0;
  for (const Segment& s : narrow_segments_) {
    const auto o = static_cast<std::uint32_t>(offset);
    if (o >= s.offset && o < s.offset + s.length) return position + static_cast<int>(o - s.offset);
    position += static_cast<int>(s.length);
  }
  return -1;
}

void RecordStore::absorb(std::uint32_t i, const char* in, std::uint32_t* extents) {
  take(i, in, 0, record_length_, extents);
}

void RecordStore::add_block() {
  // A second block: a table of thousands of records, the run's memory is
  // megabytes.
  if (blocks_.size() == 1) PagePool::instance().prefer_large_pages();
  blocks_.push_back(
      Block{PageBuffer(kBlockRecords * narrow_size_),
            PageBuffer(std::max<std::size_t>(kBlockRecords * wide_.size() * sizeof(Span), 1))});
}

void RecordStore::append_image(const char* image, std::size_t filled) {
  const std::uint32_t i = size_;
  if (i == blocks_.size() * kBlockRecords) add_block();
  size_ = i + 1;
  // A reused block holds places of another table's texts: they are no
  // texts of this store.
  std::fill_n(spans_at(i), wide_.size(), Span{});
  take(i, image, 1, filled, nullptr);
}

void RecordStore::copy_run(std::uint32_t i, const RecordStore& source, const std::uint32_t* from,
                           std::uint32_t n) {
  const std::size_t w = wide_.size();
  // A run of copies draws its texts from one or two of the source's
  // arenas: where the last one stands here is remembered.
  std::uint64_t last_arena = ~std::uint64_t{0};
  int last_here = 0;
  for (std::uint32_t r = 0; r < n; ++r, ++i) {
    const std::uint32_t f = from[r] - 1;
    char* narrow = narrow_at(i);
    copy_short(narrow, source.narrow_at(f), narrow_size_);
    narrow[0] = ' ';  // the copy is live
    Span* spans = spans_at(i);
    const Span* from_spans = source.spans_at(f);
    for (std::size_t k = 0; k < w; ++k) {
      const Span t = from_spans[k];
      Span& s = spans[k];
      int a = 0;
      if (t.length != 0) {
        const std::uint64_t arena = t.offset >> kArenaShift;
        if (arena != last_arena) {
          last_here = share(source, arena);
          last_arena = arena;
        }
        a = last_here;
      }
      if (a < 0) {
        set_text(s, source.at(t.offset), static_cast<std::uint32_t>(t.length));
        continue;
      }
      // The text is the source's, where it stands.
      release(s);
      s.offset = t.length == 0
                     ? 0
                     : (static_cast<std::uint64_t>(a) << kArenaShift) | (t.offset & kPlaceMask);
      s.length = t.length;
      if (a > 0) shared_live_[static_cast<std::size_t>(a - 1)] += t.length;
    }
    if (end_ > 2 * live_ + 2 * kChunk) rebuild();
  }
}

int RecordStore::share(const RecordStore& source, std::uint64_t a) {
  const Arena* arena = source.arenas_[a];
  // Two places of the own arena must never hold one text: it may be
  // changed where it stands.
  if (arena == own_.get()) return -1;
  for (std::size_t k = 0; k < kShared; ++k)
    if (shared_[k].get() == arena) return static_cast<int>(k + 1);
  for (std::size_t k = 0; k < kShared; ++k) {
    if (shared_[k]) continue;
    shared_[k] = a == 0 ? std::shared_ptr<const Arena>(source.own_) : source.shared_[a - 1];
    arenas_[k + 1] = arena;
    return static_cast<int>(k + 1);
  }
  return -1;
}

void RecordStore::set_text(Span& s, const char* text, std::uint32_t length) {
  release(s);
  live_ += length;
  // A text that does not grow stays where it is, unless another store
  // shares the bytes.
  if (!own(s) || length > s.length || own_.use_count() > 1) s.offset = allocate(length);
  s.length = length;
  copy_short(own_at(s.offset), text, length);
}

void RecordStore::take(std::uint32_t i, const char* in, std::uint32_t skip, std::size_t filled,
                       std::uint32_t* extents) {
  char* narrow = narrow_at(i);
  for (const Segment& s : narrow_segments_) {
    std::uint32_t o = s.offset, n = s.length;
    for (; n > 0 && o < skip; --n, ++o) *narrow++ = ' ';
    // Nothing past `filled` is read: the bytes there are blanks.
    const std::size_t at = o - skip;
    const std::size_t known = at < filled ? std::min<std::size_t>(n, filled - at) : 0;
    copy_short(narrow, in + at, known);
    blank_short(narrow + known, n - known);
    narrow += n;
  }
  Span* spans = spans_at(i);
  for (std::size_t k = 0; k < wide_.size(); ++k) {
    // A wide field never holds the deletion mark: offset >= 1 >= skip.
    const std::size_t start = wide_[k].offset - skip;
    const char* field = in + start;
    std::size_t known = filled > start ? std::min<std::size_t>(filled - start, wide_[k].length) : 0;
    // A record taken back from the current record mostly had a narrow field
    // changed: when the text's tail is still blanks past where it ended,
    // only the text itself is looked at.
    if (extents != nullptr && extents[k] < known &&
        std::memcmp(field + extents[k], blanks(), known - extents[k]) == 0)
      known = extents[k];
    const std::uint32_t length = trimmed_length(field, known);
    set_text(spans[k], field, length);
    if (extents) extents[k] = length;
  }
  // Mostly texts replaced by longer ones: start afresh when the arena is
  // more left-behind text than text in use.
  if (end_ > 2 * live_ + 2 * kChunk) rebuild();
}

void RecordStore::move(std::uint32_t from, std::uint32_t to) {
  copy_short(narrow_at(to), narrow_at(from), narrow_size_);
  Span* to_spans = spans_at(to);
  Span* from_spans = spans_at(from);
  for (std::size_t k = 0; k < wide_.size(); ++k) {
    release(to_spans[k]);
    to_spans[k] = from_spans[k];
    // The text now belongs to `to` alone.
    from_spans[k] = Span{};
  }
}

int RecordStore::wide_index(int offset) const {
  for (std::size_t k = 0; k < wide_.size(); ++k)
    if (wide_[k].offset == static_cast<std::uint32_t>(offset)) return static_cast<int>(k);
  return -1;
}

std::size_t RecordStore::bytes() const {
  std::size_t n = blocks_.size() * kBlockRecords * (narrow_size_ + wide_.size() * sizeof(Span)) +
                  own_->chunks.size() * kChunk;
  for (const std::shared_ptr<const Arena>& a : shared_)
    if (a && a.use_count() == 1) n += a->chunks.size() * kChunk;
  return n;
}

std::uint64_t RecordStore::allocate(std::uint32_t length) {
  // Texts never straddle chunks. New bytes at the end are never a text
  // another store shares.
  const std::uint64_t in_chunk = end_ % kChunk;
  if (in_chunk + length > kChunk) end_ += kChunk - in_chunk;
  if (end_ + length > own_->chunks.size() * kChunk)
    own_->chunks.emplace_back(kChunk + kChunkSlack);
  const std::uint64_t offset = end_;
  end_ += length;
  return offset;
}

// A table that dropped most of the records it copied (a sort's output
// packed) holds its source's whole arena for the few texts it kept. When no
// other store holds that arena any more, and less than half of it is this
// store's, the texts move to the own arena and the shared one goes back to
// the pool: the copy is at most half of what it frees.
void RecordStore::adopt_sparse_shared() {
  for (std::size_t k = 0; k < kShared; ++k) {
    if (!shared_[k] || shared_[k].use_count() != 1) continue;
    if (2 * shared_live_[k] >= shared_[k]->chunks.size() * kChunk) continue;
    const std::uint64_t arena = k + 1;
    for (std::uint32_t i = 0; i < size_; ++i) {
      Span* spans = spans_at(i);
      for (std::size_t f = 0; f < wide_.size(); ++f) {
        Span& s = spans[f];
        if (s.length == 0 || (s.offset >> kArenaShift) != arena) continue;
        const char* from = at(s.offset);
        const auto length = static_cast<std::uint32_t>(s.length);
        s.offset = allocate(length);
        std::memcpy(own_at(s.offset), from, length);
        live_ += length;
      }
    }
    shared_live_[k] = 0;
    shared_[k].reset();
    arenas_[k + 1] = nullptr;
  }
}

void RecordStore::rebuild() {
  // The own texts in use to a new arena; the old one goes, or stays with
  // the stores that share it.
  const std::shared_ptr<const Arena> old = std::exchange(own_, std::make_shared<Arena>());
  arenas_[0] = own_.get();
  auto old_at = [&](std::uint64_t place) {
    return old->chunks[place / kChunk].data() + place % kChunk;
  };
  end_ = 0;
  for (std::uint32_t i = 0; i < size_; ++i) {
    Span* spans = spans_at(i);
    for (std::size_t k = 0; k < wide_.size(); ++k) {
      Span& s = spans[k];
      if (s.length == 0 || !own(s)) continue;
      const char* from = old_at(s.offset);
      s.offset = allocate(static_cast<std::uint32_t>(s.length));
      std::memcpy(own_at(s.offset), from, s.length);
    }
  }
}

}  // namespace confmerge
