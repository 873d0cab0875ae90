// The table commands: creating, opening, selecting and closing tables, and
// storing and reading fields of the current record.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/engine.h"
#include "engine/table_file.h"
#include "engine/value.h"

namespace confmerge {

// Closes the current area's table, then creates `file_name` (".dbf" added
// when it has no extension) with the fields described by the structure
// table `structure` (the structure table's own four fields when empty), and
// leaves it open, empty and at its end, with its alias. True when a table is
// open in the current area afterwards.
bool CREATE_TABLE(Engine& db, std::string_view file_name, std::string_view structure = {});
// Closes the current area's table, then opens `file_name` there, on its
// first record. True when it was opened. A table this run did not write
// and close completely opens incomplete (table_file.h).
bool OPEN_TABLE(Engine& db, std::string_view file_name);
// "1", "2", ...: that work area becomes current; any other text names the
// area of an open table by its alias.
void SELECT_AREA(Engine& db, std::string_view designation);
// Adds a record of blanks after the last one and makes it current.
bool APPEND_BLANK(Engine& db);
void CLOSE_TABLE(Engine& db);
// Closes every table; work area 1 becomes current (when any was open).
void CLOSE_ALL(Engine& db);

// The current record's number (record count + 1 at the end, 0 when no table
// is open), and a move back to it: a routine that found its records in one
// pass returns to each of them without another search.
std::uint32_t record_number(Engine& db);
// Positions on record n (1 to the record count; any other n is the end).
void go_to_record(Engine& db, std::uint32_t n);

namespace detail {
// The index of `field` in table t, or -1: looked up by name the first time
// a named constant meets a table, then taken from its slot. Every field
// read and store of a pass resolves its field, so the slot is read inline.
int look_up(const TableFile& t, FieldName field);
inline int resolve(const TableFile& t, FieldName field) {
  if (const FieldSlot* slot = field.slot) {
    const std::uint64_t serial = t.serial();
    if (slot->seen[0].table == serial) return slot->seen[0].index;
    if (slot->seen[1].table == serial) return slot->seen[1].index;
  }
  return look_up(t, field);
}
// The current table and the index of `field` in it; nullptr when there is
// no table or no such field.
inline TableFile* field_table(Engine& db, FieldName field, int* index) {
  TableFile* t = db.current();
  if (!t) return nullptr;
  *index = resolve(*t, field);
  return *index < 0 ? nullptr : t;
}
void store_value(Engine& db, TableFile& t, int index, FieldName field, const Value& value);
}  // namespace detail

// Stores a value into a field of the current record (nothing at the end).
inline void store(Engine& db, FieldName field, const Value& value) {
  int index = 0;
  TableFile* t = detail::field_table(db, field, &index);
  if (!t || t->at_end()) return;
  detail::store_value(db, *t, index, field, value);
}

// Field reads of the current record. A character field reads at its full
// width, trailing blanks included; the view lasts until the table moves.
inline std::string_view text(Engine& db, FieldName field) {
  int index = 0;
  TableFile* t = detail::field_table(db, field, &index);
  return t ? t->field_view(index) : std::string_view{};
}
long long number(Engine& db, FieldName field);
bool logical(Engine& db, FieldName field);
// The same, of the current record of the table with alias `alias`.
std::string_view text(Engine& db, std::string_view alias, FieldName field);
// A character field's bytes without its trailing blanks, read where the
// table keeps them. For a test or a store whose result the trailing blanks
// cannot change (a search for bytes that end in no blank, a test that
// removes blanks, a store, which pads with blanks again), this is the same
// as the whole field, and a line's text is not laid out at its full width
// for it. The view lasts until the table moves or a field is stored.
inline std::string_view trimmed(Engine& db, FieldName field) {
  int index = 0;
  TableFile* t = detail::field_table(db, field, &index);
  return t ? t->trimmed_field(index) : std::string_view{};
}
std::string_view trimmed(Engine& db, std::string_view alias, FieldName field);
// loose_eq(text(db, field), value), read where the table keeps the field:
// its trimmed bytes, then blanks to its width.
bool field_loose_eq(Engine& db, FieldName field, std::string_view value);

}  // namespace confmerge
