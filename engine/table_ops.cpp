// Table operations: positioning, deletion, record passes, the sort and the
// key-matched update.
//
// Every move goes through TableFile::go_to, which works on the table's page
// cache: a pass over a table costs no system call per record, and a changed
// record reaches the file when its page does. go_to also clears FOUND, so
// every move (and every pass) leaves FOUND false unless LOCATE_FOR stopped
// on a record.
#include "engine/table_ops.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/call_stack.h"
#include "engine/compare.h"
#include "engine/failure.h"
#include "engine/table_file.h"

namespace confmerge {

namespace {

// A numeric field's value as a field read gives it: leading blanks skipped,
// an optional sign, then the digits up to the first other byte. Blanks and
// asterisks read as 0.
long long numeric_value(const char* p, int width) {
  int i = 0;
  while (i < width && p[i] == ' ') ++i;
  bool negative = false;
  if (i < width && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
  long long value = 0;
  for (int digits = 0; i < width && p[i] >= '0' && p[i] <= '9'; ++i) {
    // Fields this engine writes are far narrower than 18 digits; a wider
    // one saturates instead of overflowing.
    if (++digits <= 18) value = value * 10 + (p[i] - '0');
  }
  return negative ? -value : value;
}

// One source record in the sort: its key packed into an unsigned integer
// whose order is the key's order, and its record number.
struct SortEntry {
  std::uint64_t key;
  std::uint32_t recno;
};

// A character key of up to 8 bytes, big-endian: integer order is byte order
// (all keys of one field have the same width, so the zero fill is neutral).
std::uint64_t pack_bytes(const char* p, int width) {
  std::uint64_t k = 0;
  for (int i = 0; i < 8; ++i)
    k = (k << 8) | (i < width ? static_cast<unsigned char>(p[i]) : 0u);
  return k;
}

// Sorts entries on their keys, equal keys kept in the order they stand: a
// radix sort, a byte of the key at a time from the lowest, passing over a
// byte that every key has alike (a line code fills only the high four).
// `moved` is room for the passes.
void sort_stable(std::vector<SortEntry>& entries, std::vector<SortEntry>& moved) {
  const std::size_t n = entries.size();
  std::array<std::array<std::uint32_t, 256>, 8> counts{};
  for (const SortEntry& e : entries)
    for (int b = 0; b < 8; ++b) ++counts[b][(e.key >> (8 * b)) & 0xFF];
  moved.resize(n);
  for (int b = 0; b < 8; ++b) {
    std::array<std::uint32_t, 256>& count = counts[b];
    if (count[(entries.empty() ? 0 : entries[0].key >> (8 * b)) & 0xFF] == n) continue;
    std::uint32_t at = 0;
    for (std::uint32_t& c : count) at += std::exchange(c, at);
    for (const SortEntry& e : entries) moved[count[(e.key >> (8 * b)) & 0xFF]++] = e;
    entries.swap(moved);
  }
}

// A signed value mapped so that unsigned order is numeric order.
std::uint64_t pack_number(long long v) {
  return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
}

// The sorts' working memory, kept from one sort to the next: a run sorts
// one table after another, and memory fetched afresh for each sort would
// cost a page fault for every 4 KiB of it.
struct SortScratch {
  std::vector<SortEntry> entries;
  std::vector<SortEntry> moved;
  std::vector<std::uint32_t> order;
};
SortScratch& scratch() {
  static SortScratch s;
  return s;
}

// The source's record numbers in the stable ascending order of the key
// field (record order when there is none), into `order`.
void sorted_order(TableFile& src, int key_index, std::vector<std::uint32_t>& order) {
  const std::uint32_t n = src.record_count();
  order.clear();
  order.reserve(n);
  if (key_index < 0) {
    for (std::uint32_t r = 1; r <= n; ++r) order.push_back(r);
    return;
  }
  const FieldDesc& f = src.fields()[static_cast<std::size_t>(key_index)];
  if (f.type != 'C' || f.width <= 8) {
    // Narrow keys (ALKU, NUMERO, a logical): kept inline in the entry.
    std::vector<SortEntry>& entries = scratch().entries;
    entries.clear();
    entries.reserve(n);
    for (std::uint32_t r = 1; r <= n; ++r) {
      const char* p = src.field_at(r, key_index);
      std::uint64_t k = f.type == 'N' ? pack_number(numeric_value(p, f.width))
                                      : pack_bytes(p, std::min(f.width, 8));
      entries.push_back({k, r});
    }
    // Equal keys in record order.
    sort_stable(entries, scratch().moved);
    for (const SortEntry& e : entries) order.push_back(e.recno);
    return;
  }
  // A wide character key: the keys side by side in one buffer.
  const std::size_t w = static_cast<std::size_t>(f.width);
  std::vector<char> keys(static_cast<std::size_t>(n) * w);
  for (std::uint32_t r = 1; r <= n; ++r) {
    std::memcpy(keys.data() + (r - 1) * w, src.field_at(r, key_index), w);
    order.push_back(r);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(keys.data() + (a - 1) * w, keys.data() + (b - 1) * w, w) < 0;
  });
}

}  // namespace

void GO_TOP(Engine& db) {
  Frame frame(db.calls(), "GO_TOP");
  if (TableFile* t = db.require_current("GO_TOP")) t->go_to(1);
}

void SKIP(Engine& db) {
  Frame frame(db.calls(), "SKIP");
  if (TableFile* t = db.require_current("SKIP")) t->step_forward();
}

bool AT_END(Engine& db) {
  TableFile* t = db.current();
  return t == nullptr || t->at_end();
}

void MARK_DELETED(Engine& db) {
  Frame frame(db.calls(), "MARK_DELETED");
  if (TableFile* t = db.require_current("MARK_DELETED"))
    if (!t->at_end()) t->set_mark('*');
}

void PACK(Engine& db) {
  Frame frame(db.calls(), "PACK");
  if (TableFile* t = db.require_current("PACK")) t->pack();
}

// An empty condition is met by every record.
void EVAL_FOR(Engine& db, const Action& action, const Condition& condition) {
  EVAL_FOR(
      db, [&] { action(); }, [&] { return !condition || condition(); });
}

void LOCATE_FOR(Engine& db, const Condition& condition) {
  LOCATE_FOR(db, [&] { return !condition || condition(); });
}

bool FOUND(Engine& db) {
  TableFile* t = db.current();
  return t != nullptr && t->found;
}

void SORT_TO(Engine& db, std::string_view file_name, std::string_view key_field) {
  Frame frame(db.calls(), "SORT_TO");
  TableFile* src = db.require_current("SORT_TO");
  if (src == nullptr) return;
  const int home = db.current_area();

  // The output is created first: when that is given up, nothing is read.
  std::unique_ptr<TableFile> created =
      TableFile::create(db, with_default_extension(file_name, ".dbf"), src->fields());
  if (!created) return;
  // While it is written the output sits in a free work area, so that a run
  // ended from the failure report still closes it completely.
  const int out_area = db.lowest_free_area();
  TableFile* out = created.get();
  if (out_area != 0) db.put(out_area, std::move(created));

  std::vector<std::uint32_t>& order = scratch().order;
  sorted_order(*src, src->field_index(key_field), order);
  // The copies are live whatever the source's marks; each is copied in its
  // compact form, never expanded.
  out->append_copies(*src, order);
  // The output holds what the source held: no more complete than it.
  if (src->incomplete()) out->set_incomplete();

  if (out_area != 0)
    db.close(out_area);
  else
    created->close();
  db.select(home);
  src->go_to(order.empty() ? 1 : order.back());
}

void UPDATE_FROM(Engine& db, std::string_view alias, const Key& key, const Action& assignment) {
  Frame frame(db.calls(), "UPDATE_FROM");
  TableFile* target = db.require_current("UPDATE_FROM");
  if (target == nullptr) return;
  const int t_area = db.current_area();
  int s_area = 0;
  while ((s_area = db.area_of_alias(alias)) == 0) {
    if (db.raise(table::kAliasMissing, kQuitRetry, {.operation = alias}) != Answer::Retry) return;
  }
  TableFile* source = db.table(s_area);

  target->go_to(1);
  db.select(s_area);
  source->go_to(1);
  std::string k;  // the source key, kept while the target moves
  while (!source->at_end()) {
    k.assign(key());
    db.select(t_area);
    // The key is compared before the end is tested; at the end the target's
    // key reads as blanks.
    while (byte_less(key(), k) && !target->at_end()) target->go_to(target->recno() + 1);
    // The target stays on a matched record: the next source record with the
    // same key assigns to it again.
    if (exact_eq(key(), k) && !target->at_end()) assignment();
    db.select(s_area);
    source->go_to(source->recno() + 1);
  }
  db.select(t_area);
  // Values missing from the source are missing from the target now.
  if (source->incomplete()) target->set_incomplete();
}

}  // namespace confmerge
