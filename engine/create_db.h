// CREATE_DB: makes the empty line tables for the run.
#pragma once

#include "engine/engine.h"

namespace confmerge {

// Writes the structure table "temp_tmp.dbf", creates from it the empty line
// tables conf_old and conf_new (and auto_old and auto_new when AUTOEXEC.BAK
// exists), and erases the structure table.
void CREATE_DB(Engine& db);

}  // namespace confmerge
