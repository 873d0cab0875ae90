/*
 * Carries out the table commands on work areas and converts values to and from the fixed-width
 * bytes of a record. Creating or opening a table first closes what the current area holds, then
 * puts the new table there and names it; when that fails the area stays empty. Stores arrive
 * through the header's inline store, which resolves the field, and end in store_value. Reads take
 * a view of the record's bytes, from which numbers and logicals are parsed.
 */
#include "engine/work_areas.h"

#include <charconv>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/call_stack.h"
#include "engine/failure.h"
#include "engine/line_table.h"
#include "engine/table_file.h"

namespace confmerge {
namespace {

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// One row of a structure table, turned into a field.
bool field_from_row(std::string_view name, std::string_view type, long long width,
                    long long decimals, FieldDesc* out) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.size() > 10) name = name.substr(0, 10);
  if (name.empty() || type.empty()) return false;
  out->name.clear();
  for (char c : name) out->name += upper_ascii(c);
  out->type = upper_ascii(type.front());
  if (width < 0) width = 0;
  if (decimals < 0) decimals = 0;
  switch (out->type) {
    case 'C':
      out->width = static_cast<int>(width);
      out->decimals = 0;
      return out->width > 0 && out->width <= 0xFFFF;
    case 'L':
      out->width = 1;
      out->decimals = 0;
      return true;
    case 'N':
      out->width = static_cast<int>(width);
      out->decimals = static_cast<int>(decimals);
      return out->width > 0 && out->width <= 255 && out->decimals <= 255;
    default:
      return false;
  }
}

// The field list a structure table describes; false when it cannot be read.
// `*incomplete` tells whether the structure table was.
bool read_structure(Engine& db, std::string_view structure, std::vector<FieldDesc>* fields,
                    bool* incomplete) {
  std::unique_ptr<TableFile> t = TableFile::open(db, with_default_extension(structure, ".dbf"));
  if (!t) return false;
  // The structure table sits in the current area while it is read.
  const int area = db.current_area();
  // The field reads below work on the current table, so the structure has to sit in an area;
  // CREATE_TABLE has already closed the table that was there.
  db.put(area, std::move(t));
  TableFile* s = db.current();
  bool ok = true;
  for (std::uint32_t n = 1; n <= s->record_count(); ++n) {
    s->go_to(n);
    std::string_view type = text(db, FIELD_TYPE);
    long long width = number(db, FIELD_LEN);
    long long decimals = number(db, FIELD_DEC);
    // A character field wider than 255 carries the high part of its width in the decimals: length
    // 231 with decimals 3 is 231 + 3 * 256 = 999 columns.
    if (!type.empty() && (type.front() == 'C' || type.front() == 'c') && decimals != 0) {
      width += decimals * 256;
      decimals = 0;
    }
    FieldDesc f;
    // A bad row clears `ok` but is pushed all the same, so an empty list after a failure tells the
    // caller that the structure table did not open.
    if (!field_from_row(text(db, FIELD_NAME), type, width, decimals, &f)) ok = false;
    fields->push_back(std::move(f));
  }
  *incomplete = s->incomplete();
  db.close(area);
  return ok;
}

// Skips blanks, takes one optional sign, then digits up to the first other byte: "  -12" gives
// -12, "12.5" gives 12, and blanks or asterisks give 0.
long long parse_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  long long v = 0;
  // This engine's numeric fields are a few digits wide; a wider one in a
  // damaged file keeps its first 18 digits rather than overflowing (as the
  // sort reads it).
  for (int digits = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if (++digits <= 18) v = v * 10 + (s[i] - '0');
  return negative ? -v : v;
}

// Stores run without a frame of their own; one is pushed only here, so that the failure is raised
// under FIELD_STORE with the field's name.
void raise_store_failure(Engine& db, const Failure& failure, FieldName field) {
  Frame frame(db.calls(), "FIELD_STORE");
  db.raise(failure, kQuitDefault, {.operation = field.name});
}

}  // namespace

bool CREATE_TABLE(Engine& db, std::string_view file_name, std::string_view structure) {
  Frame frame(db.calls(), "CREATE_TABLE");
  const int area = db.current_area();
  db.close(area);

  std::vector<FieldDesc> fields;
  bool structure_incomplete = false;
  if (structure.empty()) {
    fields = structure_table_fields();
  } else if (!read_structure(db, structure, &fields, &structure_incomplete)) {
    if (fields.empty()) {
      // No rows could be read: there is nothing to create a table from.
      db.require_current("CREATE_TABLE");
    } else {
      db.raise(table::kDamaged, kQuitDefault,
               {.file_name = with_default_extension(structure, ".dbf")});
    }
    db.note_given_up();
    return false;
  }

  std::unique_ptr<TableFile> t =
      TableFile::create(db, with_default_extension(file_name, ".dbf"), std::move(fields));
  if (!t) return false;
  // A table laid out from a structure that was not all there is not to be
  // trusted either.
  if (structure_incomplete) t->set_incomplete();
  db.put(area, std::move(t));
  db.set_alias(area, alias_of(file_name));
  return true;
}

bool OPEN_TABLE(Engine& db, std::string_view file_name) {
  Frame frame(db.calls(), "OPEN_TABLE");
  const int area = db.current_area();
  db.close(area);
  std::unique_ptr<TableFile> t = TableFile::open(db, with_default_extension(file_name, ".dbf"));
  if (!t) return false;
  db.put(area, std::move(t));
  db.set_alias(area, alias_of(file_name));
  return true;
}

void SELECT_AREA(Engine& db, std::string_view designation) {
  while (!designation.empty() && designation.front() == ' ') designation.remove_prefix(1);
  // A leading digit means an area number, never an alias. A number out of range keeps the current
  // area, as does one too large for an int, since from_chars then leaves 0.
  if (!designation.empty() && designation.front() >= '0' && designation.front() <= '9') {
    int area = 0;
    std::from_chars(designation.data(), designation.data() + designation.size(), area);
    if (area >= 1 && area <= Engine::kAreas) db.select(area);
    return;
  }
  while (!designation.empty() && designation.back() == ' ') designation.remove_suffix(1);
  if (int area = db.area_of_alias(designation)) db.select(area);
}

bool APPEND_BLANK(Engine& db) {
  Frame frame(db.calls(), "APPEND_BLANK");
  TableFile* t = db.require_current("APPEND_BLANK");
  if (!t) return false;
  t->append_blank();
  return true;
}

void CLOSE_TABLE(Engine& db) {
  Frame frame(db.calls(), "CLOSE_TABLE");
  db.close(db.current_area());
}

void CLOSE_ALL(Engine& db) {
  Frame frame(db.calls(), "CLOSE_ALL");
  bool any_open = false;
  for (int area = 1; area <= Engine::kAreas; ++area) any_open = any_open || db.table(area);
  if (!any_open) return;  // nothing open: the current area stays as it is
  for (int area = 1; area <= Engine::kAreas; ++area) db.close(area);
  db.select(1);
}

std::uint32_t record_number(Engine& db) {
  TableFile* t = db.current();
  return t ? t->recno() : 0;
}

void go_to_record(Engine& db, std::uint32_t n) {
  if (TableFile* t = db.current()) t->go_to(n);
}

namespace detail {

// Reached from resolve when the slot has no entry for the table. The two entries are replaced in
// turn: serials 7 and 8 fill both, and serial 9 then takes the place of 7. An index of -1 is kept
// too, so a missing field is not searched for again while its entry lasts.
int look_up(const TableFile& t, FieldName field) {
  FieldSlot* slot = field.slot;
  if (slot == nullptr) return t.field_index(field.name);
  const int index = t.field_index(field.name);
  slot->seen[slot->next] = {t.serial(), index};
  slot->next ^= 1;
  return index;
}

// The caller must have made sure that `index` is not -1 and that the table is not at its end;
// neither is tested here.
void store_value(Engine& db, TableFile& table, int index, FieldName field, const Value& value) {
  TableFile* t = &table;
  const FieldDesc& f = t->fields()[static_cast<std::size_t>(index)];
  const auto width = static_cast<std::size_t>(f.width);

  // Nothing is converted: a number does not go into a character field, and a field of a type other
  // than C, N or L takes no value. The record is left as it was.
  const bool fits = (f.type == 'C' && value.kind() == Value::Kind::Text) ||
                    (f.type == 'N' && value.kind() == Value::Kind::Number) ||
                    (f.type == 'L' && value.kind() == Value::Kind::Logical);
  if (!fits) {
    raise_store_failure(db, table::kDataType, field);
    return;
  }

  switch (f.type) {
    case 'C': {
      std::string_view s = value.text();
      // Text longer than the field is cut to its width without raising a failure, unlike a number.
      t->set_field(index, s.data(), std::min(s.size(), width));
      break;
    }
    case 'N': {
      // A numeric field is at most 255 wide: right-aligned digits, or
      // asterisks when they do not fit.
      char bytes[256];
      // The longest long long takes 20 characters with its sign, so to_chars has room enough.
      char digits[24];
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value.number());
      const auto n = static_cast<std::size_t>(end - digits);
      // The sign takes a column: -42 just fits a width of 3, while 1234 does not and leaves "***".
      // The asterisks are stored before the failure is raised, and `number` reads them back as 0.
      if (n > width) {
        std::memset(bytes, '*', width);
        t->set_field(index, bytes, width);
        raise_store_failure(db, table::kDataWidth, field);
        return;
      }
      std::memset(bytes, ' ', width - n);
      std::memcpy(bytes + (width - n), digits, n);
      t->set_field(index, bytes, width);
      break;
    }
    case 'L': {
      // The flag is the field's first byte; a wider field written elsewhere
      // keeps the rest of its bytes.
      if (width == 0) break;
      std::string bytes(t->field_view(index));
      bytes[0] = value.logical() ? 'T' : 'F';
      t->set_field(index, bytes.data(), width);
      break;
    }
  }
}

}  // namespace detail

long long number(Engine& db, FieldName field) { return parse_number(text(db, field)); }

bool logical(Engine& db, FieldName field) {
  std::string_view v = text(db, field);
  if (v.empty()) return false;
  const char c = v.front();
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// Tests whether the field begins with `value`: "# abc" matches "# ", and so does a lone "#" in a
// wider field, whose next column is blank. An empty value matches whatever the field holds.
bool field_loose_eq(Engine& db, FieldName field, std::string_view value) {
  int index = 0;
  TableFile* t = detail::field_table(db, field, &index);
  if (!t) return value.empty();
  const FieldDesc& f = t->fields()[static_cast<std::size_t>(index)];
  const auto width = static_cast<std::size_t>(f.width);
  // Without this test, blanks at the end of `value` could match beyond the field's last column.
  if (width < value.size()) return false;
  const std::string_view kept = t->trimmed_field(index);
  const std::size_t n = std::min(kept.size(), value.size());
  for (std::size_t i = 0; i < n; ++i)
    if (kept[i] != value[i]) return false;
  // Past the kept bytes the field is blanks.
  for (std::size_t i = n; i < value.size(); ++i)
    if (value[i] != ' ') return false;
  return true;
}

// Reads another area's current record without selecting it, so a merge can take the old line while
// the new table stays current.
std::string_view trimmed(Engine& db, std::string_view alias, FieldName field) {
  TableFile* t = db.table(db.area_of_alias(alias));
  if (!t) return {};
  const int index = detail::resolve(*t, field);
  return index < 0 ? std::string_view{} : t->trimmed_field(index);
}

std::string_view text(Engine& db, std::string_view alias, FieldName field) {
  TableFile* t = db.table(db.area_of_alias(alias));
  if (!t) return {};
  const int index = detail::resolve(*t, field);
  return index < 0 ? std::string_view{} : t->field_view(index);
}

}  // namespace confmerge
