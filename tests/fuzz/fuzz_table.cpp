// Fuzz target: arbitrary bytes as a table file.
//
// The bytes are put as "fuzz.dbf" in a folder in memory and opened with
// OPEN_TABLE; failures are answered Default where allowed (else the run
// would end: RunEnded).
// Either the open fails with a clean failure report (a known kind, its
// description, the file's name), or the table is checked against an
// independent reading of the same bytes:
// - the walk (GO_TOP, SKIP to AT_END) visits (length - header) / record
//   length records, each holding exactly the file's bytes, and every field
//   reads back through the field reads;
// - SORT_TO on a few of its fields writes a table file laid out as the
//   engine writes them, holding the same records in the stable ascending
//   order of the key, without deletion marks, which OPEN_TABLE takes
//   without any failure;
// - marking every third record and PACK leaves exactly the records that
//   were not marked, in order, and the file header, records and 0x1A; a
//   PACK that drops nothing leaves the file byte for byte as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/call_stack.h"
#include "engine/engine.h"
#include "engine/failure.h"
#include "engine/table_file.h"
#include "engine/table_ops.h"
#include "engine/work_areas.h"
#include "fuzz_support.h"
#include "platform/mem_env.h"

namespace {

using confmerge::Answer;
using confmerge::FailureRecord;
using confmerge::FieldDesc;
using confmerge::TableFile;
using confmerge::platform::MemEnv;

// Answers Default where the failure allows it; otherwise the run ends.
class DefaultReport final : public confmerge::FailureReport {
 public:
  std::vector<FailureRecord> seen;
  Answer report(const FailureRecord& f) override {
    seen.push_back(f);
    if (!f.can_default) throw confmerge::RunEnded{1};
    return Answer::Default;
  }
};

unsigned get16(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t get32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// A numeric key as text: its sign and digits as a field read takes them;
// false when it has more digits than a 64-bit value holds (its order is
// then not checked).
bool numeric_key(std::string_view f, long long* value) {
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  bool negative = false;
  if (i < f.size() && (f[i] == '-' || f[i] == '+')) negative = f[i++] == '-';
  long long v = 0;
  for (int digits = 0; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
    if (++digits > 18) return false;
    v = v * 10 + (f[i] - '0');
  }
  *value = negative ? -v : v;
  return true;
}

struct Table {
  std::vector<FieldDesc> fields;
  std::size_t header_length = 0;
  std::size_t record_length = 0;
  std::vector<std::string> records;  // each record_length bytes
};

// The records in the stable ascending order of field `key` (record order
// when it is -1, no field); false when the key's order is not checked (a
// logical key, or numbers beyond 18 digits).
bool expected_order(const Table& t, int key, std::vector<std::string>* out) {
  *out = t.records;
  if (key < 0) return true;  // no such field: record order
  const FieldDesc& f = t.fields[static_cast<std::size_t>(key)];
  const auto off = static_cast<std::size_t>(f.offset);
  const auto w = static_cast<std::size_t>(f.width);
  if (f.type == 'C') {
    std::stable_sort(out->begin(), out->end(), [&](const std::string& a, const std::string& b) {
      return a.compare(off, w, b, off, w) < 0;
    });
    return true;
  }
  if (f.type != 'N') return false;
  std::vector<std::pair<long long, std::size_t>> keys;
  for (std::size_t i = 0; i < t.records.size(); ++i) {
    long long v = 0;
    if (!numeric_key(std::string_view(t.records[i]).substr(off, w), &v)) return false;
    keys.emplace_back(v, i);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keys.size(); ++i) (*out)[i] = t.records[keys[i].second];
  return true;
}

// Checks a table file the engine wrote: header, descriptors, records, 0x1A.
void check_written(const MemEnv& folder, const std::string& name, const Table& t,
                   const std::vector<std::string>& records, bool marks_cleared) {
  const std::optional<std::string> file = folder.get(name);
  FUZZ_CHECK(file.has_value(), "%s missing", name.c_str());
  const std::string& b = *file;
  const std::size_t hl = t.header_length;
  const std::size_t rl = t.record_length;
  FUZZ_CHECK(b.size() == hl + records.size() * rl + 1, "%s is %zu bytes, not %zu", name.c_str(),
             b.size(), hl + records.size() * rl + 1);
  FUZZ_CHECK(b[0] == 0x03 && get32(b, 4) == records.size() && get16(b, 8) == (hl & 0xFFFF) &&
                 get16(b, 10) == (rl & 0xFFFF),
             "%s: header", name.c_str());
  FUZZ_CHECK(b.back() == 0x1A, "%s: no end-of-file byte", name.c_str());
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string_view got = std::string_view(b).substr(hl + i * rl, rl);
    std::string_view want = records[i];
    if (marks_cleared) {
      FUZZ_CHECK(got[0] == ' ', "%s: record %zu keeps a deletion mark", name.c_str(), i + 1);
      got.remove_prefix(1);
      want.remove_prefix(1);
    }
    FUZZ_CHECK(got == want, "%s: record %zu differs", name.c_str(), i + 1);
  }
}

void check_descriptors(const MemEnv& folder, const std::string& name, const Table& t) {
  const std::optional<std::string> file = folder.get(name);
  FUZZ_CHECK(file.has_value(), "%s missing", name.c_str());
  const std::string& b = *file;
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const FieldDesc& f = t.fields[i];
    std::string_view d = std::string_view(b).substr(32 + 32 * i, 32);
    char want_name[11] = {};
    std::memcpy(want_name, f.name.data(), std::min<std::size_t>(f.name.size(), 10));
    FUZZ_CHECK(d.substr(0, 11) == std::string_view(want_name, 11) && d[11] == f.type,
               "%s: descriptor %zu", name.c_str(), i + 1);
    const unsigned lo = static_cast<unsigned char>(d[16]);
    const unsigned hi = static_cast<unsigned char>(d[17]);
    const unsigned width = f.type == 'C' ? hi * 256 + lo : lo;
    FUZZ_CHECK(width == static_cast<unsigned>(f.width), "%s: width of field %zu", name.c_str(),
               i + 1);
  }
  FUZZ_CHECK(b[t.header_length - 2] == 0x0D && b[t.header_length - 1] == 0x00, "%s: header end",
             name.c_str());
}

// Walks the current table, comparing each record with `records` and reading
// every field.
void walk(confmerge::Engine& db, const std::vector<std::string>& records) {
  TableFile* t = db.current();
  // What each field reads back: the width of the first field of its name;
  // a name the engine would never write (lower case) finds none and reads
  // empty. Looked up once per walk, not once per record.
  std::vector<std::size_t> widths;
  for (const FieldDesc& f : t->fields()) {
    const int index = t->field_index(f.name);
    widths.push_back(index < 0 ? 0
                               : static_cast<std::size_t>(
                                     t->fields()[static_cast<std::size_t>(index)].width));
  }
  confmerge::GO_TOP(db);
  std::size_t n = 0;
  while (!confmerge::AT_END(db)) {
    FUZZ_CHECK(n < records.size(), "walk goes past %zu records", records.size());
    ++n;
    FUZZ_CHECK(t->recno() == n, "walk at %u, expected %zu", t->recno(), n);
    FUZZ_CHECK(std::memcmp(t->record(), records[n - 1].data(), records[n - 1].size()) == 0,
               "record %zu differs from the file", n);
    for (std::size_t i = 0; i < widths.size(); ++i) {
      const FieldDesc& f = t->fields()[i];
      const confmerge::FieldName field{f.name};
      if (f.type == 'N') (void)confmerge::number(db, field);
      if (f.type == 'L') (void)confmerge::logical(db, field);
      std::string_view v = confmerge::text(db, field);
      FUZZ_CHECK(v.size() == widths[i], "field %s reads %zu bytes", f.name.c_str(), v.size());
    }
    confmerge::SKIP(db);
  }
  FUZZ_CHECK(n == records.size(), "walk visited %zu of %zu records", n, records.size());
}

void check_clean_failures(const DefaultReport& report) {
  for (const FailureRecord& f : report.seen) {
    FUZZ_CHECK(!f.subsystem.empty() && f.subcode.has_value() && !f.description.empty() &&
                   f.description == confmerge::description_of(f.general_code),
               "unclean failure record: code %d", f.general_code);
    FUZZ_CHECK(f.file_name == "fuzz.dbf", "failure names '%s'", f.file_name.c_str());
  }
}

void run_one(MemEnv& folder, std::string_view bytes) {
  confmerge::CallStack calls;
  DefaultReport report;
  confmerge::Engine db(folder, report, calls);

  if (!confmerge::OPEN_TABLE(db, "fuzz")) {
    FUZZ_CHECK(!report.seen.empty(), "open failed without a failure report");
    FUZZ_CHECK(db.current() == nullptr, "failed open left a table");
    check_clean_failures(report);
    return;
  }
  FUZZ_CHECK(report.seen.empty(), "open succeeded after a failure");

  // The table as the file's bytes give it, read independently.
  Table t;
  TableFile* opened = db.current();
  t.fields = opened->fields();
  t.header_length = get16(bytes, 8);
  t.record_length = 1;
  for (const FieldDesc& f : t.fields) t.record_length += static_cast<std::size_t>(f.width);
  FUZZ_CHECK(static_cast<std::size_t>(opened->header_length()) == t.header_length &&
                 static_cast<std::size_t>(opened->record_length()) == t.record_length,
             "header %d / record %d lengths", opened->header_length(), opened->record_length());
  const std::size_t body = bytes.size() > t.header_length ? bytes.size() - t.header_length : 0;
  for (std::size_t i = 0; i < body / t.record_length; ++i)
    t.records.emplace_back(bytes.substr(t.header_length + i * t.record_length, t.record_length));

  walk(db, t.records);

  // Sorts on the first, middle and last field.
  Table sorted = t;
  sorted.header_length = static_cast<std::size_t>(confmerge::header_length_for(t.fields.size()));
  std::vector<std::size_t> keys = {0, t.fields.size() / 2, t.fields.size() - 1};
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (std::size_t k : keys) {
    const std::string& key_name = t.fields[k].name;
    confmerge::SORT_TO(db, "sorted", key_name);
    FUZZ_CHECK(report.seen.empty() && db.current() == opened, "SORT_TO on %s", key_name.c_str());
    std::vector<std::string> order;
    if (expected_order(t, opened->field_index(key_name), &order)) {
      check_written(folder, "sorted.dbf", sorted, order, true);
    } else {
      // Order unchecked: the same records all the same.
      const std::optional<std::string> b = folder.get("sorted.dbf");
      FUZZ_CHECK(b && b->size() == sorted.header_length + t.records.size() * t.record_length + 1,
                 "sorted.dbf size");
    }
    check_descriptors(folder, "sorted.dbf", sorted);
  }

  // Every third record marked; PACK drops them and those marked before.
  std::vector<std::string> kept;
  bool dropped = false;
  for (std::size_t i = 0; i < t.records.size(); ++i) {
    if ((i + 1) % 3 == 0 || t.records[i][0] == '*')
      dropped = true;
    else
      kept.push_back(t.records[i]);
  }
  confmerge::GO_TOP(db);
  while (!confmerge::AT_END(db)) {
    if (opened->recno() % 3 == 0) confmerge::MARK_DELETED(db);
    confmerge::SKIP(db);
  }
  confmerge::PACK(db);
  FUZZ_CHECK(opened->record_count() == kept.size(), "PACK kept %u of %zu", opened->record_count(),
             kept.size());
  walk(db, kept);
  confmerge::CLOSE_ALL(db);
  FUZZ_CHECK(report.seen.empty(), "failure after the open");

  if (dropped) {
    check_written(folder, "fuzz.dbf", t, kept, false);
  } else {
    FUZZ_CHECK(folder.get("fuzz.dbf") == bytes, "PACK without drops changed the file");
  }

  // The engine's own output opens without any failure.
  FUZZ_CHECK(confmerge::OPEN_TABLE(db, "sorted") && report.seen.empty(),
             "the sorted table does not open");
  confmerge::CLOSE_ALL(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A folder of its own in memory: no system call, nothing to clear.
  MemEnv folder;
  folder.put("fuzz.dbf", bytes);
  try {
    run_one(folder, bytes);
  } catch (const confmerge::RunEnded&) {
    // A failure that allows no default: the report was the clean answer.
  }
  return 0;
}
