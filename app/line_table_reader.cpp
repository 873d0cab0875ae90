/*
 * Checks a table's header against the layout computed from the engine's own field list, then hands
 * out records as views into one block buffer. The constructor settles the file, the record count
 * and the buffer; read() loads the block around an index when it is not the one held, and cuts the
 * fields at the layout's offsets. A failure leaves a message, no open file and a count of zero, so
 * later reads give false.
 */
#include "app/line_table_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/failure_catalogue.h"
#include "app/quote.h"
#include "engine/table_file.h"

namespace confmerge {

namespace {

// Records read at a time: 64 KiB of line-table records.
constexpr std::uint32_t kBlockRecords = 64;

// Where the header keeps the record count, the header length and the
// record length (little-endian).
constexpr std::size_t kCountAt = 4, kHeaderLengthAt = 8, kRecordLengthAt = 10;
constexpr std::size_t kHeaderFixed = 12;

// The line table's layout, as the engine lays it out.
struct Layout {
  int header_length = 0;
  int record_length = 0;
  FieldDesc text, code, in_block;
};

const Layout& line_layout() {
  static const Layout layout = [] {
    Layout l;
    std::vector<FieldDesc> fields = line_table_fields();
    l.record_length = lay_out(fields);
    l.header_length = header_length_for(fields.size());
    for (const FieldDesc& f : fields) {
      if (f.name == "RIVI") l.text = f;
      if (f.name == "ALKU") l.code = f;
      if (f.name == "LOH_KOMM") l.in_block = f;
    }
    return l;
  }();
  return layout;
}

// Goes from the highest byte down, so the bytes 34 12 (hex) give 0x12 and then 0x1234; more than
// four would not fit the result.
std::uint32_t le(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A logical field reads true as T, t, Y or y.
bool logical_true(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

}  // namespace

LineTableReader::LineTableReader(platform::Env& folder, std::string_view name) : name_(name) {
  int err = 0;
  file_ = folder.open_shared(name, &err);
  if (!file_) {
    // An open that fails without setting err would otherwise be reported with the text for error
    // 0.
    fail(err != 0 ? err : ENOENT);
    return;
  }
  const Layout& layout = line_layout();
  unsigned char header[kHeaderFixed];
  const platform::IoResult r = file_->read_at(0, header, sizeof header);
  const std::int64_t length = r.error == 0 ? file_->length(&err) : -1;
  if (length < 0) {
    fail(r.error != 0 ? r.error : err);
    return;
  }
  // The size test comes first: header is not initialised, so its fields mean something only when
  // all twelve bytes arrived.
  if (r.bytes < sizeof header || le(header + kHeaderLengthAt, 2) != std::uint32_t(layout.header_length) ||
      le(header + kRecordLengthAt, 2) != std::uint32_t(layout.record_length)) {
    problem_ = format_message(message::kNotALineTable, {quote_name(name_)});
    file_.reset();
    return;
  }
  // Whole records that fit in the file, at most as many as the header says.
  const std::uint64_t fitting =
      static_cast<std::uint64_t>(std::max<std::int64_t>(length - layout.header_length, 0)) /
      static_cast<std::uint64_t>(layout.record_length);
  // With a header of 100 bytes, records of 50 and a file of 1120, 20 records fit, so a header
  // count of 30 becomes 20. A file shorter than its header gives 0.
  count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(le(header + kCountAt, 4), fitting));
  block_.resize(std::size_t{kBlockRecords} * static_cast<std::size_t>(layout.record_length));
}

bool LineTableReader::read(std::uint32_t index, LineRecord* record) {
  if (!file_ || index >= count_) return false;
  const Layout& layout = line_layout();
  const auto record_length = static_cast<std::size_t>(layout.record_length);
  if (index < block_first_ || index >= block_first_ + block_count_) {
    // Blocks start at multiples of 64: index 130 of 150 records loads from 128, and the block
    // holds the 22 that are left.
    block_first_ = index - index % kBlockRecords;
    block_count_ = std::min(kBlockRecords, count_ - block_first_);
    const std::size_t want = std::size_t{block_count_} * record_length;
    const std::uint64_t at = static_cast<std::uint64_t>(layout.header_length) +
                             std::uint64_t{block_first_} * record_length;
    const platform::IoResult r = file_->read_at(at, block_.data(), want);
    // A short read with no error is shown as EIO. The buffer may be partly overwritten by then, so
    // the block is dropped.
    if (r.bytes < want) {
      block_count_ = 0;
      fail(r.error != 0 ? r.error : EIO);
      return false;
    }
  }
  const char* p = block_.data() + std::size_t{index - block_first_} * record_length;
  const auto field = [p](const FieldDesc& f) {
    return std::string_view(p + f.offset, static_cast<std::size_t>(f.width));
  };
  record->field = field(layout.text);
  record->code = field(layout.code);
  record->in_block = logical_true(field(layout.in_block).front());
  return true;
}

// Setting the count to zero also ends a caller's walk that tests size() on each step.
void LineTableReader::fail(int error) {
  problem_ = format_message(message::kCannotRead, {quote_name(name_), std::strerror(error)});
  file_.reset();
  count_ = 0;
}

}  // namespace confmerge
