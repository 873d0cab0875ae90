// FIXUP_CONF: the configuration merge.
//
// Work area 1 holds the old configuration (CONFIG.BAK), work area 2 the new
// one (CONFIG.TXT). Both are coded line by line, sorted on the line code and
// walked together: the first new line of each code takes the text of the
// last old line of that code. Sorting on the line number then gives back
// the new file's order. Marked blocks ("#[" ... "]#") take no part: the old
// file's are dropped, the new file's are copied through uncoded.
//
// The frame's position is the step the routine is at, 1 to 27.
//
// A test or store whose result a line's trailing blanks cannot change (a
// search for a mark, a test or code that removes blanks, a copy of the
// text) reads the line trimmed: the same result, without laying out all
// 999 bytes of it.
#include "merge/config_merge.h"

#include <string>

#include "engine/compare.h"
#include "engine/file_services.h"
#include "engine/line_table.h"
#include "engine/table_ops.h"
#include "engine/text_io.h"
#include "engine/work_areas.h"
#include "merge/marked_blocks.h"
#include "merge/setting_rules.h"

namespace confmerge {

namespace {

// The line code computed from a text: blanks removed, first four
// characters, upper-cased.
struct LineCode {
  char bytes[4];
  std::size_t length;
  std::string_view text() const { return {bytes, length}; }
};
LineCode line_code(std::string_view line) {
  LineCode code;
  code.length = blank_free_upper_left(line, code.bytes, sizeof code.bytes);
  return code;
}

// Does `action` once to every line of a marked block (marked_blocks.h).
void block_walk(Engine& db, const Action& action) {
  MarkedBlocks blocks;
  GO_TOP(db);
  while (!AT_END(db)) {
    if (blocks.take(trimmed(db, RIVI))) action();
    SKIP(db);
  }
}

// "#" comments become "rem" comments; "rem #" becomes "##" (and so "##"
// stays "##"), which nothing codes.
void rewrite_comments(Engine& db) {
  EVAL_FOR(
      db, [&] { store(db, RIVI, "rem " + std::string(from(trimmed(db, RIVI), 3))); },
      [&] { return field_loose_eq(db, RIVI, "# "); });
  EVAL_FOR(
      db, [&] { store(db, RIVI, "rem " + std::string(from(trimmed(db, RIVI), 2))); },
      [&] { return field_loose_eq(db, RIVI, "#"); });
  EVAL_FOR(
      db, [&] { store(db, RIVI, "##" + std::string(from(trimmed(db, RIVI), 6))); },
      [&] { return field_loose_eq(db, RIVI, "rem #"); });
}

// Every line gets the line code computed from its text.
void code_lines(Engine& db) {
  GO_TOP(db);
  while (!AT_END(db)) {
    store(db, ALKU, line_code(trimmed(db, RIVI)).text());
    SKIP(db);
  }
}

// The previous setup's file, read as the old file is (its blocks dropped,
// comments rewritten, lines coded), into `defaults`; then the old lines
// that may be carried over (CONF_SOR, current in work area 1). The new
// file's table, still empty, lends its structure.
void read_ancestor(Engine& db, NewDefaults& defaults) {
  SELECT_AREA(db, "2");
  OPEN_TABLE(db, "conf_new");
  SORT_TO(db, "conf_prv", "alku");
  OPEN_TABLE(db, "conf_prv");
  APPEND_FROM_SDF(db, "config.prv");
  block_walk(db, [&] { MARK_DELETED(db); });
  PACK(db);
  rewrite_comments(db);
  code_lines(db);
  CONF_SETTINGS(db);
  EVAL_FOR(
      db, [&] { defaults.ancestor_line(text(db, ALKU), trimmed(db, RIVI)); },
      [&] { return !is_empty(text(db, ALKU)); });
  CLOSE_TABLE(db);
  SELECT_AREA(db, "1");
  EVAL_FOR(
      db, [&] { defaults.old_line(text(db, ALKU), trimmed(db, RIVI)); }, [] { return true; });
}

// Replaces the whole of RIVI where the line, blanks removed and upper-cased,
// begins with `setting`.
void convert(Engine& db, std::string_view setting, std::string_view replacement) {
  EVAL_FOR(
      db, [&] { store(db, RIVI, replacement); },
      [&] { return blank_free_upper_begins_with(trimmed(db, RIVI), setting); });
}

}  // namespace

void FIXUP_CONF(Engine& db, NewDefaults* defaults) {
  Frame frame(db.calls(), "FIXUP_CONF");

  // The old configuration, work area 1.
  frame.step(1);
  SELECT_AREA(db, "1");
  OPEN_TABLE(db, "conf_old");

  frame.step(2);
  APPEND_FROM_SDF(db, "config.bak");

  frame.step(3);
  block_walk(db, [&] { MARK_DELETED(db); });
  PACK(db);

  frame.step(4);
  rewrite_comments(db);

  frame.step(5);
  code_lines(db);

  frame.step(6);
  CONF_SETTINGS(db);

  frame.step(7);
  SORT_TO(db, "conf_sor", "alku");

  frame.step(8);
  OPEN_TABLE(db, "conf_sor");

  // Only coded old lines can be carried over.
  frame.step(9);
  EVAL_FOR(
      db, [&] { MARK_DELETED(db); }, [&] { return is_empty(text(db, ALKU)); });
  PACK(db);
  // The settings the user never changed, when the previous setup's file is
  // there to tell.
  const bool ancestor = defaults != nullptr && FILE_EXISTS(db, "config.prv");
  if (ancestor) {
    defaults->found_ancestor("CONFIG.TXT");
    read_ancestor(db, *defaults);
  }

  // Old spellings of two settings, in the form the new file uses.
  frame.step(10);
  convert(db, "SYSICONS=OFF", "SYSICONS = 0");
  convert(db, "SYSICONS=ON", "SYSICONS = 2");
  convert(db, "SHELL4DOS=OFF", "SHEL4DOS = OFF");
  convert(db, "SHELL4DOS=ON", "SHEL4DOS = ON");

  // The new configuration, work area 2.
  frame.step(11);
  SELECT_AREA(db, "2");
  OPEN_TABLE(db, "conf_new");

  frame.step(12);
  APPEND_FROM_SDF(db, "config.TXT");

  // CONFIG.TXT stays in place: the copy finish of step 22 replaces it in one
  // step, so a run that ends before then leaves the user's file as it was.
  frame.step(13);

  frame.step(14);
  GO_TOP(db);
  long long N_VAR = 1;
  while (!AT_END(db)) {
    store(db, ALKU, line_code(trimmed(db, RIVI)).text());
    store(db, NUMERO, N_VAR);
    ++N_VAR;
    SKIP(db);
  }

  frame.step(15);
  block_walk(db, [&] {
    store(db, ALKU, "");
    store(db, LOH_KOMM, true);
  });

  frame.step(16);
  CONF_SETTINGS(db);

  frame.step(17);
  EVAL_FOR(
      db, [&] { store(db, ALKU, ""); }, [&] { return logical(db, LOH_KOMM); });

  frame.step(18);
  SORT_TO(db, "conf_upd", "alku");
  OPEN_TABLE(db, "conf_upd");

  // The merge: the old text moves into the first new line of its code.
  frame.step(19);
  UPDATE_FROM(
      db, "conf_sor", [&] { return text(db, ALKU); },
      [&] {
        if (defaults == nullptr || !defaults->new_line_stays(text(db, ALKU), trimmed(db, RIVI)))
          store(db, RIVI, trimmed(db, "conf_sor", RIVI));
      });

  frame.step(20);
  SORT_TO(db, "conf_num", "numero");
  OPEN_TABLE(db, "conf_num");

  frame.step(21);
  COPY_TO_DELIMITED(db, "CONFIG.TMP", {"rivi"});

  frame.step(22);
  RUN_COMMAND(db, "copy CONFIG.TMP /A CONFIG.TXT /B");
  ERASE_FILE(db, "CONFIG.TMP");

  frame.step(23);
  SORT_TO(db, "conf_con", "ALKU");
  OPEN_TABLE(db, "conf_con");

  frame.step(24);
  COPY_TO_DELIMITED(db, "CONFIG.TMP", {"rivi"}, [&] { return !is_empty(text(db, ALKU)); });

  frame.step(25);
  RUN_COMMAND(db, "copy CONFIG.TMP /A CONFIG_C.TXT /B");
  ERASE_FILE(db, "CONFIG.TMP");

  frame.step(26);
  CLOSE_ALL(db);
  SELECT_AREA(db, "1");
  CLOSE_ALL(db);

  frame.step(27);
  ERASE_FILE(db, "conf_new.dbf");
  ERASE_FILE(db, "conf_old.dbf");
  ERASE_FILE(db, "conf_sor.dbf");
  ERASE_FILE(db, "conf_upd.dbf");
  ERASE_FILE(db, "conf_num.dbf");
  ERASE_FILE(db, "conf_con.dbf");
  if (ancestor) ERASE_FILE(db, "conf_prv.dbf");
}

}  // namespace confmerge
