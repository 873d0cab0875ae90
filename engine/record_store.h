// The records of an open table, held compactly.
//
// A line table's record is 1,009 bytes, and most of them are the trailing
// blanks of its text line. Here each record keeps its narrow fields (and the
// deletion mark) as they are, side by side, and each wide character field
// only up to its last non-blank byte, in an arena of text. A record is
// expanded to its full bytes only where they are needed: into the table's
// current record, and into the buffer a write sends to the file. Expanding
// and taking a record back in are exact inverses, so the bytes that reach
// the file are the ones a table of full records would write.
//
// A text that does not grow is changed where it stands; a longer one goes to
// the arena's end, and the arena is rebuilt when more of it is left behind
// than is in use. A copied record shares its source's text instead of
// copying it (a sort's output holds no text of its own): the store then
// holds the source's arena too, and an arena another store holds is never
// written over; a text changed there goes to fresh bytes, and a rebuild
// makes a new arena. The narrow bytes and the texts' places are kept in blocks
// of kBlockRecords records: a growing store adds a block and never moves
// what it holds, and blocks (like the arena's chunks) come from the page
// pool, so the next table reuses memory the run already has.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/page_pool.h"
#include "engine/short_copy.h"

namespace confmerge {

struct FieldDesc;

class RecordStore {
 public:
  RecordStore(const std::vector<FieldDesc>& fields, int record_length);
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  std::uint32_t size() const { return size_; }
  // Grows (new records are blank) or cuts the store.
  void resize(std::uint32_t n);

  // Record i's full bytes into `out` (record length). `extents` (one per
  // wide field) says how far each wide field of `out` may hold non-blanks,
  // and is updated: only that much is blanked. nullptr: all of it is.
  void expand(std::uint32_t i, char* out, std::uint32_t* extents) const;
  // Records first..first+count-1 expanded side by side into `out`, one
  // record length apart, each with its own extents (one per wide field,
  // record after record): what a write of them sends.
  void expand_run(std::uint32_t first, std::uint32_t count, char* out,
                  std::uint32_t* extents) const;
  // Takes record i back from its full bytes `in`; `extents` (or nullptr),
  // as expand leaves them, are set to what `in` now holds.
  void absorb(std::uint32_t i, const char* in, std::uint32_t* extents);
  // A record more, at the end, from the bytes after the deletion mark (the
  // mark is a blank): image[0, filled), and blanks from there on. Nothing
  // past image[filled] is read, so `image` may be a line where it stands in
  // a larger buffer. Nothing is blanked first: every byte of the record is
  // set from these.
  void append_image(const char* image, std::size_t filled);
  // Records from[0] .. from[n - 1] of `source` (laid out alike; numbered
  // from 1) as records i .. i + n - 1, their deletion marks blanks.
  void copy_run(std::uint32_t i, const RecordStore& source, const std::uint32_t* from,
                std::uint32_t n);
  // Record i's deletion mark.
  char mark(std::uint32_t i) const { return narrow_at(i)[0]; }
  // Record i's narrow bytes: the record's bytes outside its wide fields, in
  // record order (the deletion mark first). They last until the store grows.
  char* narrow(std::uint32_t i) { return narrow_at(i); }
  const char* narrow(std::uint32_t i) const { return narrow_at(i); }
  // Where the record's byte at `offset` stands among the narrow bytes, or
  // -1 when it is within a wide field.
  int narrow_position(int offset) const;
  // Wide field k of record i into `field` (the field's width): its text,
  // then blanks as far as *extent says the field may hold non-blanks;
  // *extent is then the text's length.
  void expand_field(std::uint32_t i, std::size_t k, char* field, std::uint32_t* extent) const;
  // Sets wide field k of record i to bytes[0, n) followed by blanks.
  void set_field_text(std::uint32_t i, std::size_t k, const char* bytes, std::size_t n);
  // The widths of the wide fields into `extents` (one per wide field): a
  // buffer of unknown bytes may hold non-blanks anywhere.
  void full_extents(std::uint32_t* extents) const {
    for (std::size_t k = 0; k < wide_.size(); ++k) extents[k] = wide_[k].length;
  }
  // The record length and each wide field's offset and width: stores with
  // the same layout lay their records out alike.
  std::vector<std::uint32_t> layout() const {
    std::vector<std::uint32_t> l{record_length_};
    for (const Segment& w : wide_) l.insert(l.end(), {w.offset, w.length});
    return l;
  }
  // Whether layout() would give `l`, without making it: every page
  // written asks.
  bool has_layout(const std::vector<std::uint32_t>& l) const {
    if (l.size() != 1 + 2 * wide_.size() || l[0] != record_length_) return false;
    for (std::size_t k = 0; k < wide_.size(); ++k)
      if (l[1 + 2 * k] != wide_[k].offset || l[2 + 2 * k] != wide_[k].length) return false;
    return true;
  }
  // Moves record `from` to slot `to` (to < from): the pack's step.
  void move(std::uint32_t from, std::uint32_t to);

  std::size_t wide_count() const { return wide_.size(); }
  // The wide field k's bytes of record i without trailing blanks.
  const char* text(std::uint32_t i, std::size_t k, std::uint32_t* length) const {
    const Span& s = spans_at(i)[k];
    *length = static_cast<std::uint32_t>(s.length);
    return at(s.offset);
  }
  // The index among the wide fields of the field at `offset`, or -1.
  int wide_index(int offset) const;

  // Memory the store holds (for the budget of stores kept after close): its
  // blocks, its own texts, and the texts it shares that no other store
  // holds any more.
  std::size_t bytes() const;

 private:
  struct Segment {
    std::uint32_t offset;  // within the record
    std::uint32_t length;
  };
  // A text's place: the arena in the top bits of `offset` (0 the store's
  // own, 1 to kShared one it shares), the place within it below.
  struct Span {
    std::uint64_t offset : 48 = 0;
    std::uint64_t length : 16 = 0;  // a character field is at most 65,535 wide
  };
  static constexpr int kArenaShift = 46;
  static constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kArenaShift) - 1;
  static constexpr std::size_t kShared = 3;
  struct Arena {
    std::vector<PageBuffer> chunks;
  };
  static bool own(const Span& s) { return (s.offset >> kArenaShift) == 0; }
  // A text's place is given up (the span is about to change or go): the
  // bytes in use of its arena go down.
  void release(const Span& s) {
    if (own(s))
      live_ -= s.length;
    else
      shared_live_[(s.offset >> kArenaShift) - 1] -= s.length;
  }
  static constexpr std::uint32_t kBlockRecords = 1024;
  // Bytes past a chunk's end that may be read, never used: a short text is
  // laid out by reading kPadWidth bytes from its start, wherever in its
  // chunk it lies.
  static constexpr std::size_t kChunkSlack = kPadWidth;
  // The arena's chunks: wider than any character field (at most 65,535),
  // so that every text fits one; with their slack, eight fill a region of
  // the page pool exactly.
  static constexpr std::size_t kChunk = (256u << 10) - kChunkSlack;
  struct Block {
    PageBuffer narrow;  // narrow_size_ bytes per record
    PageBuffer spans;   // wide_.size() Spans per record
  };
  char* narrow_at(std::uint32_t i) const {
    return blocks_[i / kBlockRecords].narrow.data() +
           static_cast<std::size_t>(i % kBlockRecords) * narrow_size_;
  }
  Span* spans_at(std::uint32_t i) const {
    return reinterpret_cast<Span*>(blocks_[i / kBlockRecords].spans.data()) +
           static_cast<std::size_t>(i % kBlockRecords) * wide_.size();
  }
  // A text's bytes. An empty text keeps whatever place it last had, which
  // a rebuild may have left outside the arena: it reads as nullptr.
  const char* at(std::uint64_t offset) const {
    const std::vector<PageBuffer>& chunks = arenas_[offset >> kArenaShift]->chunks;
    const std::uint64_t place = offset & kPlaceMask;
    const std::uint64_t chunk = place / kChunk;
    return chunk < chunks.size() ? chunks[chunk].data() + place % kChunk : nullptr;
  }
  // A place in the store's own arena.
  char* own_at(std::uint64_t place) {
    const std::uint64_t chunk = place / kChunk;
    return chunk < own_->chunks.size() ? own_->chunks[chunk].data() + place % kChunk : nullptr;
  }
  // The index among this store's arenas of arena `a` of `source`, taking it
  // in when there is room; -1 when the text must be copied.
  int share(const RecordStore& source, std::uint64_t a);
  std::uint64_t allocate(std::uint32_t length);
  // `in` reads the record's byte at offset o as in[o - skip]; the bytes
  // before `skip` are blanks.
  void take(std::uint32_t i, const char* in, std::uint32_t skip, std::size_t filled,
            std::uint32_t* extents);
  void set_text(Span& s, const char* text, std::uint32_t length);
  void rebuild();
  void adopt_sparse_shared();
  void add_block();

  std::uint32_t record_length_;
  std::vector<Segment> narrow_segments_;  // the record's bytes outside wide fields
  std::vector<Segment> wide_;             // the wide fields
  std::size_t narrow_size_ = 0;
  std::uint32_t size_ = 0;
  // Room for at least size_ records; those past size_ are no records.
  std::vector<Block> blocks_;
  std::shared_ptr<Arena> own_ = std::make_shared<Arena>();
  std::array<std::shared_ptr<const Arena>, kShared> shared_{};
  // own_ and shared_ by a span's arena index.
  std::array<const Arena*, kShared + 1> arenas_{};
  std::uint64_t end_ = 0;   // the own arena's next free byte
  std::uint64_t live_ = 0;  // bytes of the own arena in use
  // Bytes of each shared arena this store's texts use.
  std::array<std::uint64_t, kShared> shared_live_{};
};

}  // namespace confmerge
