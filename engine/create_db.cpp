/*
 * Describes the line tables' columns as records of a structure table, one per describe_field call,
 * then uses that table as the pattern for the others.
 */
#include "engine/create_db.h"

#include "engine/call_stack.h"
#include "engine/file_services.h"
#include "engine/line_table.h"
#include "engine/work_areas.h"

namespace confmerge {
namespace {

// The blank record comes first, so the four stores fill it and not the field described before.
void describe_field(Engine& db, const char* name, const char* type, int width) {
  APPEND_BLANK(db);
  store(db, FIELD_NAME, name);
  store(db, FIELD_TYPE, type);
  store(db, FIELD_LEN, width);
  store(db, FIELD_DEC, 0);
}

}  // namespace

void CREATE_DB(Engine& db) {
  Frame frame(db.calls(), "CREATE_DB");
  frame.step(1);
  CREATE_TABLE(db, "temp_tmp.dbf");
  frame.step(2);
  describe_field(db, "RIVI", "c", 999);
  frame.step(3);
  describe_field(db, "ALKU", "c", 4);
  frame.step(4);
  describe_field(db, "NUMERO", "n", 4);
  frame.step(5);
  describe_field(db, "LOH_KOMM", "L", 1);
  frame.step(6);
  CLOSE_TABLE(db);
  frame.step(7);
  CREATE_TABLE(db, "conf_old", "temp_tmp.dbf");
  frame.step(8);
  CREATE_TABLE(db, "conf_new", "temp_tmp.dbf");
  frame.step(9);
  // If the folder cannot be listed and the user answers Default, this is false: the auto tables
  // are skipped and the run counts as incomplete.
  if (FILE_EXISTS(db, "AUTOEXEC.BAK")) {
    CREATE_TABLE(db, "auto_old", "temp_tmp.dbf");
    CREATE_TABLE(db, "auto_new", "temp_tmp.dbf");
  }
  frame.step(10);
  CLOSE_TABLE(db);
  frame.step(11);
  ERASE_FILE(db, "temp_tmp.dbf");
}

}  // namespace confmerge
