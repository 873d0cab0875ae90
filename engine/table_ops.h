// Table operations: moving through a table, deleting, searching, sorting
// into a new table and merging two sorted tables.
//
// Conditions, actions, keys and assignments are callables evaluated with the
// table concerned current and positioned on the record concerned, so that
// the field reads and stores in them (work_areas.h) act on that record.
// Records marked deleted stay visible to every operation until PACK.
#pragma once

#include <functional>
#include <string_view>
#include <type_traits>

#include "engine/call_stack.h"
#include "engine/engine.h"
#include "engine/table_file.h"

namespace confmerge {

using Condition = std::function<bool()>;
using Action = std::function<void()>;
using Key = std::function<std::string_view()>;

void GO_TOP(Engine& db);
// One record forward; from the last record, and at the end, to the end.
void SKIP(Engine& db);
// True at the end position (and when no table is open).
bool AT_END(Engine& db);
void MARK_DELETED(Engine& db);
// Removes the marked records; positions on record 1.
void PACK(Engine& db);
// Runs `action` on every record that meets `condition`, in record order;
// leaves the table at its end.
void EVAL_FOR(Engine& db, const Action& action, const Condition& condition);
// Positions on the first record that meets `condition` and sets FOUND, or
// goes to the end with FOUND false.
void LOCATE_FOR(Engine& db, const Condition& condition);

// The same two for conditions and actions written in place (lambdas): the
// pass calls them directly, record after record, instead of through a
// std::function, so that the compiler can lay them into the loop.
template <class A, class C>
  requires std::is_invocable_r_v<void, A&> && std::is_invocable_r_v<bool, C&>
void EVAL_FOR(Engine& db, A&& action, C&& condition) {
  Frame frame(db.calls(), "EVAL_FOR");
  TableFile* t = db.require_current("EVAL_FOR");
  if (t == nullptr) return;
  for (t->go_to(1); !t->at_end(); t->step_forward())
    if (condition()) action();
}
template <class C>
  requires std::is_invocable_r_v<bool, C&>
void LOCATE_FOR(Engine& db, C&& condition) {
  Frame frame(db.calls(), "LOCATE_FOR");
  TableFile* t = db.require_current("LOCATE_FOR", workarea::kNoTableToSearch);
  if (t == nullptr) return;
  for (t->go_to(1); !t->at_end(); t->step_forward()) {
    if (condition()) {
      t->found = true;
      return;
    }
  }
}

bool FOUND(Engine& db);
// Writes the current table's records, stably ordered on `key_field`
// (ascending: byte order for a character field, value for a numeric one),
// into the new table file `file_name` (".dbf" added), without deletion
// marks. The current area and its table stay as they were. The output is
// incomplete when the source is.
void SORT_TO(Engine& db, std::string_view file_name, std::string_view key_field);
// Walks the source (the table with alias `alias`) and the current table,
// both sorted on `key`, and runs `assignment` on the current table's first
// record of each key the source also has, once per source record. The
// current table becomes incomplete when the source is.
void UPDATE_FROM(Engine& db, std::string_view alias, const Key& key, const Action& assignment);

}  // namespace confmerge
