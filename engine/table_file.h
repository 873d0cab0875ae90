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
// - Records live in a page cache (pages of kPageRecords records). A field
//   store changes the page in memory and marks it dirty; dirty spans reach
//   the file in one write each when a page is evicted and at close (PACK
//   moves records in the cache and only cuts the file). Moving through a
//   table therefore costs no system call per record, and a table that fits
//   the cache is read from the file once however many passes are made over
//   it.
// - Page buffers come from a pool shared by all tables, so a table opened
//   after another one closed reuses its memory.
// - A table created and only appended to since (a sort's output) writes
//   each page when it is full and drops it, so it holds one page at a time.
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

#include "engine/page_pool.h"
#include "engine/value.h"
#include "platform/env.h"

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
  // Passes make this move once per record: a move to a record whose page
  // is cached is made here, anything else by go_to_slow.
  void go_to(std::uint32_t n) {
    const std::uint32_t index = (n - 1) / kPageRecords;
    if (n == 0 || n > count_ || index >= pages_.size() || !pages_[index]) {
      go_to_slow(n);
      return;
    }
    found = false;
    recno_ = n;
    append_only_ = false;
    current_ = pages_[index]->bytes.data() +
               static_cast<std::size_t>((n - 1) % kPageRecords) * static_cast<std::size_t>(record_length_);
  }
  // The current record's bytes (record length); a blank record at the end.
  const char* record() const { return current_; }
  std::string_view field_view(int index) const {
    const FieldDesc& f = fields_[static_cast<std::size_t>(index)];
    return {current_ + f.offset, static_cast<std::size_t>(f.width)};
  }
  // The current record for changing; nullptr at the end. Marks it changed.
  char* record_for_change();

  // Appends a record of blanks and makes it current.
  void append_blank();
  // Appends a record whose bytes after the deletion mark are `image`
  // (record length - 1 bytes); the deletion mark is a blank. Does not move
  // the position.
  void append_image(const char* image);

  // Drops the records marked deleted; the header is rewritten when any was.
  // Leaves the table on record 1 (or at the end).
  void pack();

  // Reads record n's bytes without moving (through the cache).
  const char* peek(std::uint32_t n);

  // Drops the records after the first `count` unwritten (an import that is
  // given up or started again takes back what it appended). Only the count
  // and the cached pages change; the file is cut at close.
  void drop_records_after(std::uint32_t count);

  // Some of the table's data is missing (see above).
  bool incomplete() const { return incomplete_; }
  void set_incomplete() { incomplete_ = true; }

 private:
  struct Private {
    explicit Private() = default;
  };

 public:
  TableFile(Private, Engine& engine, std::string file_name, std::unique_ptr<platform::File> file,
            std::vector<FieldDesc> fields, int header_length, int record_length,
            std::uint32_t count);

 private:
  struct Page {
    // The first page of a table in ordinary memory, the others where huge
    // pages may back them (see page_pool.h).
    Page(std::size_t size, bool first) : bytes(size, !first) {}
    PageBuffer bytes;                       // from the pool of all tables
    std::uint32_t dirty_lo = kPageRecords;  // first changed slot
    std::uint32_t dirty_hi = 0;             // one past the last changed slot
    bool dirty() const { return dirty_lo < dirty_hi; }
  };
  void go_to_slow(std::uint32_t n);
  char* record_ptr(std::uint32_t n, bool for_change);
  Page& page(std::uint32_t index);
  void load(Page& p, std::uint32_t index);
  void flush_page(Page& p, std::uint32_t index);
  void flush_all();
  void evict_if_needed(std::uint32_t keep);
  void release(std::uint32_t index);
  std::size_t page_bytes() const {
    return static_cast<std::size_t>(kPageRecords) * static_cast<std::size_t>(record_length_);
  }
  void cut_to(std::uint32_t count);
  void write_header();
  bool write_bytes(std::uint64_t offset, const void* data, std::size_t n);
  void raise_write_failure(int error);

  Engine& engine_;
  std::string file_name_;
  std::unique_ptr<platform::File> file_;
  std::vector<FieldDesc> fields_;
  int header_length_;
  int record_length_;
  std::uint32_t count_;
  std::uint32_t stored_ = 0;  // records whose bytes are in the file
  std::uint32_t recno_ = 1;
  const char* current_ = nullptr;
  std::vector<char> blank_;
  std::vector<std::unique_ptr<Page>> pages_;
  std::vector<std::uint32_t> loaded_;  // page indexes in load order
  std::size_t cached_bytes_ = 0;
  bool header_due_ = false;
  bool written_ = false;
  bool closed_ = false;
  bool quiet_ = false;  // closing on the way out: report nothing more
  bool incomplete_ = false;
  // Created here and only appended to since, the position at the end: full
  // pages are written and dropped at once (see append_image).
  bool append_only_ = false;
  static inline std::uint64_t serials_ = 0;
  std::uint64_t serial_ = ++serials_;
};

}  // namespace confmerge
