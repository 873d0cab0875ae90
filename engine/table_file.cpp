#include "engine/table_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/engine.h"
#include "engine/failure.h"
#include "engine/short_copy.h"
#include "platform/dos_error.h"

namespace confmerge {
namespace {

constexpr unsigned char kVersion = 0x03;
constexpr char kEndOfFile = 0x1A;
// The buffer every table reads its pages into and lays its dirty spans out
// in for writing: one page of full records at most. A written record is
// mostly the blanks of its text line, and the next write of the same layout
// finds them still there: the buffer remembers how far each wide field of
// each record in it may hold non-blanks, and only that much is blanked
// again.
class IoBuffer {
 public:
  static IoBuffer& instance() {
    static IoBuffer buffer;
    return buffer;
  }
  // n bytes to read into: what the buffer held is forgotten.
  char* for_reading(std::size_t n) {
    layout_.clear();
    return reserve(n);
  }
  // `records` records of `store`'s layout, laid out for writing.
  char* for_writing(const RecordStore& store, std::uint32_t first, std::uint32_t records,
                    std::size_t length) {
    char* bytes = reserve(static_cast<std::size_t>(records) * length);
    const std::size_t wide = store.wide_count();
    if (!store.has_layout(layout_)) {
      layout_ = store.layout();
      const std::size_t slots = capacity_ / length;
      extents_.resize(slots * wide);
      for (std::size_t slot = 0; slot < slots; ++slot) store.full_extents(extents_.data() + slot * wide);
    }
    store.expand_run(first, records, bytes, extents_.data());
    return bytes;
  }

 private:
  char* reserve(std::size_t n) {
    if (capacity_ < n) {
      // Room for a line table's page at once, never zeroed: memory is
      // touched only as far as it is used, where a buffer grown step by
      // step would touch fresh memory (a page fault a page) at each step.
      capacity_ = std::max(n, kRoom);
      bytes_ = std::make_unique_for_overwrite<char[]>(capacity_);
      layout_.clear();  // the bytes moved, and the new ones are not blanks
    }
    return bytes_.get();
  }

  static constexpr std::size_t kRoom = std::size_t{1} << 20;
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::vector<std::uint32_t> layout_;   // of the records last laid out, or empty
  std::vector<std::uint32_t> extents_;  // per record slot, per wide field
};

void put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
unsigned get16(const unsigned char* p) { return p[0] | (p[1] << 8); }

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The 32-byte header as this engine writes it.
void fill_header(unsigned char* h, const platform::Date& d, std::uint32_t count, int header_length,
                 int record_length) {
  std::memset(h, 0, 32);
  h[0] = kVersion;
  h[1] = static_cast<unsigned char>(d.year - 1900);
  h[2] = static_cast<unsigned char>(d.month);
  h[3] = static_cast<unsigned char>(d.day);
  put32(h + 4, count);
  put16(h + 8, static_cast<unsigned>(header_length));
  put16(h + 10, static_cast<unsigned>(record_length));
}

}  // namespace

// --- layouts -----------------------------------------------------------------

std::vector<FieldDesc> structure_table_fields() {
  std::vector<FieldDesc> f = {{"FIELD_NAME", 'C', 10, 0, 0},
                              {"FIELD_TYPE", 'C', 1, 0, 0},
                              {"FIELD_LEN", 'N', 3, 0, 0},
                              {"FIELD_DEC", 'N', 3, 0, 0}};
  lay_out(f);
  return f;
}

std::vector<FieldDesc> line_table_fields() {
  std::vector<FieldDesc> f = {
      {"RIVI", 'C', 999, 0, 0}, {"ALKU", 'C', 4, 0, 0}, {"NUMERO", 'N', 4, 0, 0}, {"LOH_KOMM", 'L', 1, 0, 0}};
  lay_out(f);
  return f;
}

int lay_out(std::vector<FieldDesc>& fields) {
  int offset = 1;
  for (FieldDesc& f : fields) {
    f.offset = offset;
    offset += f.width;
  }
  return offset;
}

std::string with_default_extension(std::string_view name, std::string_view ext) {
  std::size_t slash = name.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string out(name);
  if (last.find('.') == std::string_view::npos) out += ext;
  return out;
}

std::string alias_of(std::string_view file_name) {
  std::size_t slash = file_name.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  std::string alias;
  for (char c : base) alias += upper_ascii(c);
  while (!alias.empty() && alias.back() == ' ') alias.pop_back();
  if (alias.size() > 63) alias.resize(63);
  return alias;
}

// --- creating and opening ----------------------------------------------------

TableFile::TableFile(Private, Engine& engine, std::string file_name, std::unique_ptr<platform::File> file,
                     std::vector<FieldDesc> fields, int header_length, int record_length,
                     std::uint32_t count, std::shared_ptr<RecordStore> records)
    : engine_(engine),
      file_name_(std::move(file_name)),
      file_(std::move(file)),
      fields_(std::move(fields)),
      header_length_(header_length),
      record_length_(record_length),
      count_(count),
      stored_(count),
      blank_(static_cast<std::size_t>(record_length), ' '),
      store_(records ? std::move(records) : std::make_shared<RecordStore>(fields_, record_length)),
      current_bytes_(static_cast<std::size_t>(record_length), ' '),
      extents_(store_->wide_count(), 0),
      shown_(store_->wide_count(), 0),
      peeked_(static_cast<std::size_t>(record_length), ' '),
      peeked_extents_(store_->wide_count(), 0) {
  for (const FieldDesc& f : fields_) {
    Place p;
    p.wide = store_->wide_index(f.offset);
    if (p.wide < 0) p.narrow = store_->narrow_position(f.offset);
    places_.push_back(p);
  }
  // Kept records already hold the table; a new store is filled as pages
  // are read.
  const bool kept = store_->size() == count_ && count_ > 0;
  if (!kept) store_->resize(count_);
  pages_.resize((count_ + kPageRecords - 1) / kPageRecords);
  if (kept)
    for (Page& p : pages_) p.loaded = true;
  current_ = blank_.data();
  recno_ = count_ + 1;
}

std::unique_ptr<TableFile> TableFile::create(Engine& engine, std::string_view file_name,
                                             std::vector<FieldDesc> fields) {
  const std::string name(file_name);
  const int record_length = lay_out(fields);
  const int header_length = header_length_for(fields.size());

  // Whatever stood under this name before is not this run's table any more,
  // whether or not the create succeeds.
  engine.written().forget(name);
  std::unique_ptr<platform::File> file;
  for (;;) {
    int err = 0;
    file = engine.env().create_exclusive(name, &err);
    if (file) break;
    const About about{.file_name = name, .os_code = platform::dos_error(err)};
    if (engine.raise(table::kCreate, kQuitRetryDefault, about) == Answer::Default) {
      engine.note_given_up();
      return nullptr;
    }
  }

  // Header, descriptors, header end and the end-of-file byte, in one write.
  std::vector<unsigned char> image(static_cast<std::size_t>(header_length) + 1, 0);
  fill_header(image.data(), engine.env().today(), 0, header_length, record_length);
  unsigned char* d = image.data() + 32;
  for (const FieldDesc& f : fields) {
    std::memcpy(d, f.name.data(), std::min<std::size_t>(f.name.size(), 10));
    d[11] = static_cast<unsigned char>(f.type);
    if (f.type == 'C') {
      d[16] = static_cast<unsigned char>(f.width % 256);
      d[17] = static_cast<unsigned char>(f.width / 256);
    } else {
      d[16] = static_cast<unsigned char>(f.width);
      d[17] = static_cast<unsigned char>(f.decimals);
    }
    d += 32;
  }
  d[0] = 0x0D;
  d[1] = 0x00;
  d[2] = kEndOfFile;

  auto table = std::make_unique<TableFile>(Private{}, engine, name, std::move(file),
                                           std::move(fields), header_length, record_length, 0);
  table->written_ = true;
  table->append_only_ = true;
  table->filled_to_ = static_cast<std::uint64_t>(header_length);
  table->file_length_ = 0;
  table->write_bytes(0, image.data(), image.size());
  return table;
}

std::unique_ptr<TableFile> TableFile::open(Engine& engine, std::string_view file_name) {
  const std::string name(file_name);
  // The failure of this attempt, if any; a retry starts again from the open.
  // Giving it up leaves a work table unopened: the run is not complete.
  auto give_up = [&](const Failure& failure, Offers offers, int os_code) {
    if (engine.raise(failure, offers, {.file_name = name, .os_code = os_code}) == Answer::Retry)
      return false;
    engine.note_given_up();
    return true;
  };
  for (;;) {
    int err = 0;
    std::unique_ptr<platform::File> file = engine.env().open_exclusive(name, &err);
    if (!file) {
      if (give_up(table::kOpen, kQuitRetryDefault, platform::dos_error(err))) return nullptr;
      continue;
    }

    unsigned char header[32];
    platform::IoResult r = file->read_at(0, header, sizeof header);
    if (r.bytes < sizeof header) {
      if (give_up(table::kRead, kQuitRetryDefault, platform::dos_error(r.error))) return nullptr;
      continue;
    }
    if (header[0] != kVersion) {
      if (give_up(table::kDamaged, kQuitRetryDefault, 0)) return nullptr;
      continue;
    }
    const int header_length = static_cast<int>(get16(header + 8));
    if (header_length < 32 + 2) {
      if (give_up(table::kDamaged, kQuitRetryDefault, 0)) return nullptr;
      continue;
    }

    // The descriptors: as many as the header length leaves room for, up to
    // the header end byte.
    std::vector<unsigned char> desc(static_cast<std::size_t>(header_length - 32));
    r = file->read_at(32, desc.data(), desc.size());
    if (r.bytes < desc.size()) {
      const bool damaged = r.error == 0;
      if (give_up(damaged ? table::kDamaged : table::kRead, kQuitRetryDefault,
                  damaged ? 0 : platform::dos_error(r.error)))
        return nullptr;
      continue;
    }
    std::vector<FieldDesc> fields;
    bool bad_type = false, ended = false;
    for (std::size_t at = 0; at < desc.size(); at += 32) {
      const unsigned char* d = desc.data() + at;
      if (d[0] == 0x0D) {
        ended = true;
        break;
      }
      if (at + 32 > desc.size()) break;
      FieldDesc f;
      f.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
      f.type = static_cast<char>(d[11]);
      if (f.type == 'C') {
        f.width = d[17] * 256 + d[16];
      } else if (f.type == 'N' || f.type == 'L') {
        f.width = d[16];
        f.decimals = d[17];
      } else {
        bad_type = true;
        break;
      }
      fields.push_back(std::move(f));
    }
    if (bad_type) {
      if (give_up(table::kDamaged, kQuitDefault, 0)) return nullptr;
      continue;
    }
    const int record_length = lay_out(fields);
    if (!ended || fields.empty() || record_length <= 1) {
      if (give_up(table::kDamaged, kQuitRetryDefault, 0)) return nullptr;
      continue;
    }

    int length_err = 0;
    const std::int64_t length = file->length(&length_err);
    if (length < 0) {
      if (give_up(table::kRead, kQuitRetryDefault, platform::dos_error(length_err))) return nullptr;
      continue;
    }
    const std::uint64_t body =
        static_cast<std::uint64_t>(length) > static_cast<std::uint64_t>(header_length)
            ? static_cast<std::uint64_t>(length) - static_cast<std::uint64_t>(header_length)
            : 0;
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(body / static_cast<std::uint64_t>(record_length), 0xFFFFFFFEu));

    // Only a table this run closed complete is its own data; a stale one
    // from an earlier run, or one whose writing was given up, still opens,
    // but what is built from it must not replace an output.
    const bool own = engine.written().complete(name);
    std::shared_ptr<RecordStore> kept;
    if (own) {
      // The run's own table: its records are still here while the file is
      // as it closed it.
      const bool unchanged =
          engine.written().find(name)->length == static_cast<std::uint64_t>(length);
      kept = engine.written().take_records(name);
      if (!kept || !unchanged || kept->size() != count) kept.reset();
    }
    auto table = std::make_unique<TableFile>(Private{}, engine, name, std::move(file),
                                             std::move(fields), header_length, record_length,
                                             count, std::move(kept));
    table->file_length_ = static_cast<std::uint64_t>(length);
    if (!own) {
      table->incomplete_ = true;
      engine.note_given_up();
    }
    table->go_to(1);
    return table;
  }
}

TableFile::~TableFile() {
  if (closed_) return;
  // Closing on the way out of a failed run: finish the file as well as the
  // platform allows, and report nothing more.
  quiet_ = true;
  close();
}

void TableFile::close() {
  if (closed_) return;
  flush_all();
  if (header_due_) write_header();
  if (written_) {
    if (int e = file_->sync()) {
      incomplete_ = true;
      raise_write_failure(e);
    }
  }
  closed_ = true;
  const std::uint64_t length =
      static_cast<std::uint64_t>(header_length_) +
      static_cast<std::uint64_t>(count_) * static_cast<std::uint64_t>(record_length_) + 1;
  engine_.written().note(file_name_, !incomplete_, length);
  // The file holds exactly these records when every page was read and
  // every write went through: the next open may take them.
  const bool whole = std::all_of(pages_.begin(), pages_.end(), [](const Page& p) { return p.loaded; });
  if (!quiet_ && !incomplete_ && !write_failed_ && whole)
    engine_.written().keep_records(file_name_, std::move(store_));
  store_.reset();
  pages_.clear();
  file_.reset();
}

// --- moving and changing -----------------------------------------------------

void TableFile::go_to_slow(std::uint32_t n) {
  settle();
  found = false;
  if (n == 0 || n > count_) {
    recno_ = count_ + 1;
    current_ = blank_.data();
    return;
  }
  recno_ = n;
  append_only_ = false;
  ensure_loaded(n);
  ++moves_;
  current_ = current_bytes_.data();
}

// Takes a changed current record back into the store.
void TableFile::settle() {
  if (!current_changed_) return;
  current_changed_ = false;
  store_->absorb(recno_ - 1, current_bytes_.data(), extents_.data());
}

const char* TableFile::record() {
  if (current_ != blank_.data() && !current_changed_) {
    // Every field laid out, as the store holds it.
    store_->expand(recno_ - 1, current_bytes_.data(), extents_.data());
    std::fill(shown_.begin(), shown_.end(), moves_);
  }
  return current_;
}

char* TableFile::record_for_change() {
  if (at_end()) return nullptr;
  record();
  mark_changed(recno_);
  current_changed_ = true;
  return current_bytes_.data();
}

void TableFile::set_field(int index, const char* bytes, std::size_t n) {
  settle();
  mark_changed(recno_);
  const FieldDesc& f = fields_[static_cast<std::size_t>(index)];
  const Place& p = places_[static_cast<std::size_t>(index)];
  if (p.wide >= 0) {
    store_->set_field_text(recno_ - 1, static_cast<std::size_t>(p.wide), bytes, n);
    shown_[static_cast<std::size_t>(p.wide)] = 0;  // laid out again when next read
    return;
  }
  char* field = store_->narrow(recno_ - 1) + p.narrow;
  // The value may be bytes of this very record.
  if (bytes < field + n && field < bytes + n)
    std::memmove(field, bytes, n);
  else
    copy_short(field, bytes, n);
  blank_short(field + n, static_cast<std::size_t>(f.width) - n);
}

void TableFile::set_mark(char mark) {
  settle();
  mark_changed(recno_);
  store_->narrow(recno_ - 1)[0] = mark;
}

const char* TableFile::field_at(std::uint32_t n, int index) {
  const FieldDesc& f = fields_[static_cast<std::size_t>(index)];
  if (n == 0 || n > count_) return blank_.data() + f.offset;
  settle();
  append_only_ = false;
  ensure_loaded(n);
  const Place& p = places_[static_cast<std::size_t>(index)];
  if (p.wide < 0) return store_->narrow(n - 1) + p.narrow;
  char* field = peeked_.data() + f.offset;
  store_->expand_field(n - 1, static_cast<std::size_t>(p.wide), field,
                       &peeked_extents_[static_cast<std::size_t>(p.wide)]);
  return field;
}


void TableFile::append_blank() {
  settle();
  grow_to(count_ + 1);
  mark_changed(count_);
  recno_ = count_;
  ++moves_;
  current_ = current_bytes_.data();
  found = false;
  header_due_ = true;
}

void TableFile::append_image(const char* image, std::size_t filled) {
  const bool was_at_end = at_end();
  // Grown by the one record without blanking it first: the image sets it.
  store_->append_image(image, filled);
  ++count_;
  if (pages_.size() * kPageRecords < count_) pages_.emplace_back();
  ensure_loaded(count_);
  mark_changed(count_);
  appended(was_at_end);
}

void TableFile::append_copies(TableFile& source, const std::vector<std::uint32_t>& order) {
  source.settle();
  source.append_only_ = false;
  const bool was_at_end = at_end();
  std::size_t next = 0;
  // A page at a time, so that a table being filled writes its records as
  // they fill, as appending one by one would.
  while (next < order.size()) {
    const std::uint32_t first = count_ + 1;
    const std::uint32_t room = kPageRecords - count_ % kPageRecords;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(room, order.size() - next));
    grow_to(count_ + n);
    for (std::uint32_t i = 0; i < n; ++i) source.ensure_loaded(order[next + i]);
    store_->copy_run(first - 1, *source.store_, order.data() + next, n);
    next += n;
    mark_changed_range(first, count_);
    appended(was_at_end);
  }
}

void TableFile::appended(bool was_at_end) {
  header_due_ = true;
  if (was_at_end) recno_ = count_ + 1;  // the end moves on with the table
  // A table that is only being filled (a sort's output) writes its records
  // as they pass each write boundary: nothing reads it while it is open.
  if (append_only_ && at_end()) write_filled();
}

// The records of a table being filled, from where the last such write
// ended to the last write boundary they pass.
void TableFile::write_filled() {
  const std::uint64_t boundary = byte_of(count_) / kWriteGrain * kWriteGrain;
  if (boundary <= filled_to_) return;
  settle();
  write_span(filled_to_, boundary);
  filled_to_ = boundary;
  mark_written(static_cast<std::uint32_t>((boundary - static_cast<std::uint64_t>(header_length_)) /
                                          static_cast<std::uint64_t>(record_length_)));
}

void TableFile::pack() {
  settle();
  std::uint32_t kept = 0;
  for (std::uint32_t i = 1; i <= count_; ++i) {
    ensure_loaded(i);
    if (store_->mark(i - 1) == '*') continue;
    ++kept;
    if (kept == i) continue;
    store_->move(i - 1, kept - 1);
    mark_changed(kept);
  }
  if (kept != count_) {
    cut_to(kept);
    // The moved records stay dirty and reach the file with the table's
    // other changes: the passes after a PACK usually change every record
    // again, and writing them now would write the table twice. The file is
    // cut to its new length at once.
    write_header();
  }
  go_to(1);
}

void TableFile::drop_records_after(std::uint32_t count) {
  if (count >= count_) return;
  if (recno_ > count) current_changed_ = false;  // the current record goes too
  settle();
  cut_to(count);
  header_due_ = true;
  if (recno_ > count_) {
    recno_ = count_ + 1;
    current_ = blank_.data();
  }
  ++moves_;
}

// Ends the table after `count` records. Records past the new end are
// dropped unwritten: they are gone.
void TableFile::cut_to(std::uint32_t count) {
  count_ = count;
  store_->resize(count_);
  const std::size_t pages_kept = (count_ + kPageRecords - 1) / kPageRecords;
  pages_.resize(pages_kept);
  if (pages_kept > 0) {
    Page& last = pages_[pages_kept - 1];
    const std::uint32_t slots = count_ - static_cast<std::uint32_t>(pages_kept - 1) * kPageRecords;
    last.dirty_hi = std::min(last.dirty_hi, slots);
  }
  stored_ = std::min(stored_, count_);
  // A table being filled writes again from the last boundary before its
  // new end: the records after it are new.
  filled_to_ = std::min(filled_to_, std::max(byte_of(count_) / kWriteGrain * kWriteGrain,
                                             static_cast<std::uint64_t>(header_length_)));
}

// --- records and pages -------------------------------------------------------

// Record n's page read from the file, when it has not been.
void TableFile::ensure_loaded(std::uint32_t n) {
  const std::uint32_t index = (n - 1) / kPageRecords;
  if (!pages_[index].loaded) load(index);
}

// The table grows to `count` records, blank; the page of the last one is
// read first when part of it is in the file.
void TableFile::grow_to(std::uint32_t count) {
  const std::size_t pages = (count + kPageRecords - 1) / kPageRecords;
  if (pages != pages_.size()) pages_.resize(pages);
  store_->resize(count);
  count_ = count;
  ensure_loaded(count_);
}

// Records first..last, all on one page.
void TableFile::mark_changed_range(std::uint32_t first, std::uint32_t last) {
  Page& p = pages_[(first - 1) / kPageRecords];
  p.dirty_lo = std::min(p.dirty_lo, (first - 1) % kPageRecords);
  p.dirty_hi = std::max(p.dirty_hi, (last - 1) % kPageRecords + 1);
}

void TableFile::mark_changed(std::uint32_t n) {
  const std::uint32_t slot = (n - 1) % kPageRecords;
  Page& p = pages_[(n - 1) / kPageRecords];
  p.dirty_lo = std::min(p.dirty_lo, slot);
  p.dirty_hi = std::max(p.dirty_hi, slot + 1);
}

void TableFile::load(std::uint32_t index) {
  pages_[index].loaded = true;
  const std::uint32_t first = index * kPageRecords;
  if (first >= stored_) return;  // records not yet in the file
  const std::uint32_t records = std::min(kPageRecords, stored_ - first);
  const std::size_t length = static_cast<std::size_t>(record_length_);
  const std::size_t n = static_cast<std::size_t>(records) * length;
  const std::uint64_t offset =
      static_cast<std::uint64_t>(header_length_) + static_cast<std::uint64_t>(first) * length;
  char* bytes = IoBuffer::instance().for_reading(n);
  platform::IoResult r;
  for (;;) {
    r = file_->read_at(offset, bytes, n);
    if (r.bytes == n) break;
    if (quiet_) break;
    const About about{.file_name = file_name_, .os_code = platform::dos_error(r.error)};
    if (engine_.raise(table::kRead, kQuitRetryDefault, about) == Answer::Default) break;
  }
  if (r.bytes != n) {
    // What could not be read reads as blanks, and the table no longer holds
    // its whole data.
    std::memset(bytes + r.bytes, ' ', n - r.bytes);
    incomplete_ = true;
    engine_.note_given_up();
  }
  for (std::uint32_t i = 0; i < records; ++i) store_->absorb(first + i, bytes + i * length, nullptr);
}

std::uint64_t TableFile::byte_of(std::uint32_t record) const {
  return static_cast<std::uint64_t>(header_length_) +
         static_cast<std::uint64_t>(record) * static_cast<std::uint64_t>(record_length_);
}

// The table's bytes [from, to) of the file, from its records: in writes
// that end on write boundaries (but the last), each laid out in the one
// buffer. False when a write failed (it was reported).
bool TableFile::write_span(std::uint64_t from, std::uint64_t to) {
  const auto length = static_cast<std::uint64_t>(record_length_);
  const auto body = static_cast<std::uint64_t>(header_length_);
  for (std::uint64_t at = from; at < to;) {
    const std::uint64_t end = std::min(to, (at + kWriteGrain + kWriteSlack) / kWriteGrain * kWriteGrain);
    // The records the write's bytes fall in, the first and last maybe in part.
    const auto first = static_cast<std::uint32_t>((at - body) / length);
    const auto past = static_cast<std::uint32_t>((end - body + length - 1) / length);
    const char* bytes = IoBuffer::instance().for_writing(*store_, first, past - first,
                                                         static_cast<std::size_t>(length));
    if (!write_bytes(at, bytes + (at - body - first * length), static_cast<std::size_t>(end - at)))
      return false;
    writeback_.wrote(at, end);
    at = end;
  }
  return true;
}

// Records before `records` (from 0) are in the file as the table holds them.
void TableFile::mark_written(std::uint32_t records) {
  stored_ = std::max(stored_, records);
  for (std::uint32_t i = 0; i * kPageRecords < records && i < pages_.size(); ++i) {
    Page& p = pages_[i];
    const std::uint32_t clean = std::min(kPageRecords, records - i * kPageRecords);
    if (p.dirty_lo < clean) p.dirty_lo = clean;
    if (p.dirty_lo >= p.dirty_hi) {
      p.dirty_lo = kPageRecords;
      p.dirty_hi = 0;
    }
  }
}

// Every changed span, spans that meet across pages written as one.
void TableFile::flush_all() {
  settle();
  for (std::uint32_t i = 0; i < pages_.size();) {
    if (!pages_[i].dirty()) {
      ++i;
      continue;
    }
    const std::uint32_t lo = i * kPageRecords + pages_[i].dirty_lo;
    std::uint32_t hi = i * kPageRecords + pages_[i].dirty_hi;
    for (;;) {
      const bool to_end = pages_[i].dirty_hi == kPageRecords;
      pages_[i].dirty_lo = kPageRecords;
      pages_[i].dirty_hi = 0;
      ++i;
      if (!to_end || i == pages_.size() || pages_[i].dirty_lo != 0) break;
      hi = i * kPageRecords + pages_[i].dirty_hi;
    }
    write_span(byte_of(lo), byte_of(hi));
    stored_ = std::max(stored_, hi);
  }
}

// --- writing -----------------------------------------------------------------

void TableFile::write_header() {
  const std::uint64_t end =
      static_cast<std::uint64_t>(header_length_) +
      static_cast<std::uint64_t>(count_) * static_cast<std::uint64_t>(record_length_);
  const char eof = kEndOfFile;
  write_bytes(end, &eof, 1);
  // Cut only a file that holds more (a pack, records dropped), or whose
  // length is not known.
  if (file_length_ != end + 1) {
    if (int e = file_->truncate(end + 1)) {
      incomplete_ = true;
      file_length_ = kUnknownLength;
      raise_write_failure(e);
    } else {
      file_length_ = end + 1;
    }
  }
  unsigned char header[32];
  fill_header(header, engine_.env().today(), count_, header_length_, record_length_);
  write_bytes(0, header, sizeof header);
  header_due_ = false;
}

bool TableFile::write_bytes(std::uint64_t offset, const void* data, std::size_t n) {
  written_ = true;
  platform::IoResult r = file_->write_at(offset, data, n);
  if (r.bytes == n) {
    if (file_length_ != kUnknownLength) file_length_ = std::max(file_length_, offset + n);
    return true;
  }
  file_length_ = kUnknownLength;
  incomplete_ = true;
  write_failed_ = true;
  raise_write_failure(r.error);
  return false;
}

// A table that could not be written (or committed, or cut to its length)
// is not what the run meant it to be: only Quit is offered.
void TableFile::raise_write_failure(int error) {
  if (quiet_) return;
  engine_.raise(table::kWrite, kQuitOnly,
                {.file_name = file_name_, .os_code = platform::dos_error(error, true)});
}

}  // namespace confmerge
