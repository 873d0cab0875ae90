// A table file open in a work area: the dBASE III (DBF) format, byte exact.
//
// File layout (all integers little-endian):
//   0     header, 32 bytes: 0x03, date (year-1900, month, day), record count
//         (4), header length (2), record length (2), zeros
//   32    one 32-byte descriptor per field: name (11, zero padded), type
//         letter, 4 zeros, width (a character field: width % 256), decimals
//         (a character field: width / 256), zeros
//   ...   0x0D 0x00 (both counted in the header length)
//   hl    the records, record length bytes each: deletion mark (' ' or '*'),
//         then the fields in order
//   end   one 0x1A
//
// Invariants:
// - The file is held exclusively from create/open until close.
// - Records live in memory in compact form (record_store.h): a record's
//   narrow fields whole, its text line without trailing blanks. Moving onto
//   a record copies nothing: a narrow field is read where the store keeps
//   it, a wide one is laid out (text, then blanks) in one buffer of full
//   record bytes when it is first read on the record, and a field's store
//   goes straight into the store. Only a change made to the whole record
//   (record_for_change) expands it into that buffer and takes it back when
//   the table moves on. Records are read from the file a page (kPageRecords records)
//   at a time, when first needed; a changed record marks its page's span
//   dirty, and dirty spans reach the file at close (PACK moves records in
//   memory and only cuts the file), spans that meet across pages as one,
//   expanded into one reused buffer a write (kWriteGrain) at a time. Moving
//   through a table therefore costs no system call per record, and a table
//   is read from the file at most once however many passes are made over
//   it.
// - A table closed complete leaves its records with the run's written files
//   (written_files.h): opening it again while the file is unchanged takes
//   them instead of reading the file back.
// - A table created and only appended to since (a sort's output) writes
//   its records as they reach each write boundary (kWriteGrain).
// - Appending only grows the count in memory; the header (count, date) and
//   the final 0x1A are written once, at close (or by PACK), when due.
// - Closing commits the file to disk when anything was written, so a closed
//   table file is always complete: header count, records and 0x1A agree.
//   A failed commit or cut at close is a write failure (only Quit).
// - A table is incomplete when some of its data is missing: a page that
//   could not be read (given up, Default), a file this run did not write and
//   close completely, or a table built from an incomplete one. Closing notes
//   the file in the run's written files with that flag, and nothing built
//   from an incomplete table replaces an output.
// - The end position (record count + 1) reads as a blank record; stores
//   there do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record_store.h"
#include "engine/value.h"
#include "platform/env.h"
#include "platform/writeback_ahead.h"

namespace confmerge {

class Engine;

struct FieldDesc {
  std::string name;  // capitals, at most 10 bytes
  char type = 'C';   // 'C', 'N' or 'L'
  int width = 0;
  int decimals = 0;
  int offset = 0;  // within the record (the deletion mark is offset 0)
};

// The four fields of the structure table, and of the line table.
std::vector<FieldDesc> structure_table_fields();
std::vector<FieldDesc> line_table_fields();

// Header length and record length of a field list; fills in the offsets.
int lay_out(std::vector<FieldDesc>& fields);  // returns the record length
inline int header_length_for(std::size_t field_count) {
  return 32 + 32 * static_cast<int>(field_count) + 2;
}

// The table's file name: `name` with ".dbf" added when it has no extension.
std::string with_default_extension(std::string_view name, std::string_view ext);
// The alias of a table file: name without folder and extension, capitals,
// trailing blanks removed, at most 63 bytes.
std::string alias_of(std::string_view file_name);

class TableFile {
 public:
  // About 1 MB of line-table records: a page is read and written in one
  // system call, and file pages straddled by a page's ends are few.
  static constexpr std::uint32_t kPageRecords = 1024;
  // A table's records reach the file in writes that end on multiples of
  // kWriteGrain bytes of the file (platform::kWriteBlock), but for the last
  // write of a changed span: records of 1,009 bytes written a page of the
  // table at a time started every write anywhere, and a run's writes cost
  // the kernel a fifth more time. A write that would end less than
  // kWriteSlack short of a boundary goes on to the next one: a span that
  // starts just before a boundary is not a write of its own.
  static constexpr std::uint64_t kWriteGrain = platform::kWriteBlock;
  static constexpr std::uint64_t kWriteSlack = std::uint64_t{16} << 10;

  // Creates the file (replacing one of that name) with the given fields and
  // writes header, descriptors, 0x0D 0x00 0x1A. Raises the create failure
  // (retry, default) and the write failure; nullptr after default.
  static std::unique_ptr<TableFile> create(Engine& engine, std::string_view file_name,
                                           std::vector<FieldDesc> fields);
  // Opens an existing table file written by this engine. Raises the open,
  // read and corruption failures; nullptr after default. A file this run
  // did not write and close completely opens incomplete, without a word
  // (what made it so was reported when it happened).
  static std::unique_ptr<TableFile> open(Engine& engine, std::string_view file_name);

  ~TableFile();  // closes, without reporting failures, when close() was not called
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Writes what is pending (dirty records, the header when due), commits the
  // file when anything was written, and closes it.
  void close();

  const std::string& file_name() const { return file_name_; }
  const std::vector<FieldDesc>& fields() const { return fields_; }
  int header_length() const { return header_length_; }
  int record_length() const { return record_length_; }
  // Index of the field named `name` (without regard to case), or -1.
  // Every field read and store looks its field up by name, so this is
  // inline, and a field whose length or first letter differs is passed over
  // before its name is compared.
  int field_index(std::string_view name) const {
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (name.empty()) return -1;
    const char first = upper(name.front());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const std::string& f = fields_[i].name;
      // Both sides folded: a table written elsewhere may name its fields in
      // lower case.
      if (f.size() != name.size() || upper(f.front()) != first) continue;
      bool same = true;
      for (std::size_t k = 1; k < f.size() && same; ++k) same = upper(f[k]) == upper(name[k]);
      if (same) return static_cast<int>(i);
    }
    return -1;
  }

  // Tells this table from every other of the run (a later table may live
  // at the same address): what is resolved once per table is keyed by it.
  std::uint64_t serial() const { return serial_; }

  std::uint32_t record_count() const { return count_; }
  std::uint32_t recno() const { return recno_; }  // count + 1 at the end
  bool at_end() const { return recno_ > count_; }
  bool found = false;  // the FOUND flag of the last LOCATE_FOR

  // Positions on record n (1..count) or the end (count + 1). Clears FOUND.
  // Passes make this move once per record: a move from an unchanged record
  // to one whose page is read is made here, anything else by go_to_slow.
  void go_to(std::uint32_t n) {
    if (n == 0 || n > count_ || current_changed_ || !pages_[(n - 1) / kPageRecords].loaded) {
      go_to_slow(n);
      return;
    }
    found = false;
    recno_ = n;
    append_only_ = false;
    ++moves_;
    current_ = current_bytes_.data();
  }
  // One record forward; from the end, nowhere.
  void step_forward() {
    if (!at_end()) go_to(recno_ + 1);
  }
  // The current record's bytes (record length); a blank record at the end.
  // They last until the table moves or a field is stored.
  const char* record();
  // Field `index` of the current record, its whole width (blanks at the
  // end). It lasts until the table moves, grows or a field is stored.
  std::string_view field_view(int index) {
    const FieldDesc& f = fields_[static_cast<std::size_t>(index)];
    const auto width = static_cast<std::size_t>(f.width);
    const Place& p = places_[static_cast<std::size_t>(index)];
    if (current_ == blank_.data() || current_changed_) return {current_ + f.offset, width};
    if (p.wide < 0) return {store_->narrow(recno_ - 1) + p.narrow, width};
    char* field = current_bytes_.data() + f.offset;
    if (shown_[static_cast<std::size_t>(p.wide)] != moves_) {
      store_->expand_field(recno_ - 1, static_cast<std::size_t>(p.wide), field,
                           &extents_[static_cast<std::size_t>(p.wide)]);
      shown_[static_cast<std::size_t>(p.wide)] = moves_;
    }
    return {field, width};
  }
  // Stores field `index` of the current record (not at the end): bytes[0, n)
  // (n at most its width), then blanks. Marks the record changed.
  void set_field(int index, const char* bytes, std::size_t n);
  // Sets the current record's deletion mark (not at the end).
  void set_mark(char mark);
  // The current record for changing; nullptr at the end. Marks it changed.
  char* record_for_change();

  // Appends a record of blanks and makes it current.
  void append_blank();
  // Appends a record whose bytes after the deletion mark are `image`
  // (record length - 1 bytes); the deletion mark is a blank. Does not move
  // the position.
  // Bytes of `image` from `filled` on are blanks, and are not read.
  void append_image(const char* image, std::size_t filled = SIZE_MAX);
  // Appends copies of records order[0], order[1], ... of `source` (laid
  // out alike), in that order, their deletion marks blanks; does not move
  // the position of either.
  void append_copies(TableFile& source, const std::vector<std::uint32_t>& order);

  // Drops the records marked deleted; the header is rewritten when any was.
  // Leaves the table on record 1 (or at the end).
  void pack();

  // Field `index` of record n (1..count) without moving, its whole width;
  // the bytes last until the next call or until the table changes.
  const char* field_at(std::uint32_t n, int index);
  // Field `index` of the current record without its trailing blanks.
  std::string_view trimmed_field(int index) const {
    const FieldDesc& f = fields_[static_cast<std::size_t>(index)];
    const char* p = current_ + f.offset;
    if (!at_end() && !current_changed_) {
      const Place& place = places_[static_cast<std::size_t>(index)];
      if (place.wide >= 0) {
        std::uint32_t length = 0;
        const char* text = store_->text(recno_ - 1, static_cast<std::size_t>(place.wide), &length);
        return {text, length};
      }
      p = store_->narrow(recno_ - 1) + place.narrow;
    }
    std::size_t n = static_cast<std::size_t>(f.width);
    while (n > 0 && p[n - 1] == ' ') --n;
    return {p, n};
  }

  // Drops the records after the first `count` unwritten (an import that is
  // given up or started again takes back what it appended). Only the count
  // and the records in memory change; the file is cut at close.
  void drop_records_after(std::uint32_t count);

  // Some of the table's data is missing (see above).
  bool incomplete() const { return incomplete_; }
  void set_incomplete() { incomplete_ = true; }

 private:
  struct Private {
    explicit Private() = default;
  };

 public:
  // `records`: the table's records as the run last closed it (all of its
  // pages then count as read), or nullptr for a store to be filled.
  TableFile(Private, Engine& engine, std::string file_name, std::unique_ptr<platform::File> file,
            std::vector<FieldDesc> fields, int header_length, int record_length,
            std::uint32_t count, std::shared_ptr<RecordStore> records = nullptr);

 private:
  // What is known of kPageRecords records: read from the file yet, and
  // the span changed since it was last written.
  struct Page {
    std::uint32_t dirty_lo = kPageRecords;  // first changed slot
    std::uint32_t dirty_hi = 0;             // one past the last changed slot
    bool loaded = false;
    bool dirty() const { return dirty_lo < dirty_hi; }
  };
  // Where a field is kept: its index among the store's wide fields, or -1
  // and its place among the record's narrow bytes.
  struct Place {
    int wide = -1;
    int narrow = 0;
  };
  void go_to_slow(std::uint32_t n);
  void mark_changed_range(std::uint32_t first, std::uint32_t last);
  void settle();
  void ensure_loaded(std::uint32_t n);
  void grow_to(std::uint32_t count);
  void mark_changed(std::uint32_t n);
  void appended(bool was_at_end);
  void load(std::uint32_t index);
  std::uint64_t byte_of(std::uint32_t record) const;  // where record (from 0) starts
  bool write_span(std::uint64_t from, std::uint64_t to);
  void write_filled();
  void mark_written(std::uint32_t records);
  void flush_all();
  void cut_to(std::uint32_t count);
  void write_header();
  bool write_bytes(std::uint64_t offset, const void* data, std::size_t n);
  void raise_write_failure(int error);

  Engine& engine_;
  std::string file_name_;
  std::unique_ptr<platform::File> file_;
  // The disk started on the records as they are written (on file_: nothing
  // is written once close() has let it go).
  platform::WritebackAhead writeback_{*file_};
  std::vector<FieldDesc> fields_;
  int header_length_;
  int record_length_;
  std::uint32_t count_;
  std::uint32_t stored_ = 0;  // records whose bytes are in the file
  std::uint32_t recno_ = 1;
  const char* current_ = nullptr;
  std::vector<char> blank_;
  std::shared_ptr<RecordStore> store_;
  std::vector<Place> places_;        // one per field
  std::vector<char> current_bytes_;  // the current record's wide fields, laid out when read
  std::vector<std::uint32_t> extents_;  // of its wide fields (record_store.h)
  // The move (moves_) at which each wide field was last laid out in
  // current_bytes_: it is the current record's while that is still moves_.
  std::vector<std::uint64_t> shown_;
  std::uint64_t moves_ = 1;
  bool current_changed_ = false;     // not yet taken back into the store
  std::vector<char> peeked_;
  std::vector<std::uint32_t> peeked_extents_;
  std::vector<Page> pages_;
  // The file's length as this table left it, or kUnknownLength after a
  // write that failed: a close that finds it right needs no cut.
  static constexpr std::uint64_t kUnknownLength = UINT64_MAX;
  std::uint64_t file_length_ = kUnknownLength;
  bool header_due_ = false;
  bool write_failed_ = false;
  bool written_ = false;
  bool closed_ = false;
  bool quiet_ = false;  // closing on the way out: report nothing more
  bool incomplete_ = false;
  // Created here and only appended to since, the position at the end: the
  // records are written as they pass each write boundary (see appended).
  bool append_only_ = false;
  // How far a table being filled has written its records: a write
  // boundary, or the header's end.
  std::uint64_t filled_to_ = 0;
  static inline std::uint64_t serials_ = 0;
  std::uint64_t serial_ = ++serials_;
};

}  // namespace confmerge
