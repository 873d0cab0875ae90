// File services: a file test, an erase, and the command line that finishes
// a text file (the copy finish).
#pragma once

#include <string_view>

#include "engine/engine.h"

namespace confmerge {

// True when an entry matching the pattern (without regard to case, in the
// tool's folder) is a plain file: not a folder, not hidden, not a system
// file. A folder that cannot be listed raises the read failure (retry,
// default); after default, false (and the run is not complete).
bool FILE_EXISTS(Engine& db, std::string_view pattern);

// Deletes the file: 0, or -1 when it could not be deleted (missing, not a
// plain file, read-only, held by another program). Reports nothing. What
// this run wrote under the name is forgotten either way.
int ERASE_FILE(Engine& db, std::string_view file_name);

// Carries out a command line. The only command this tool gives is the copy
// finish "copy TEMP /A TARGET /B": TARGET becomes TEMP's bytes before its
// 0x1A. No command interpreter is started: the copy is done here, through
// a new file in the same folder that is committed and then renamed over
// TARGET, so TARGET is at every moment either its old self or the complete
// new file. Only a TEMP this run wrote completely, and still as written, is
// copied; otherwise TARGET is left as it was and noted as kept. A target
// another program holds is left alone (kept) without a word. A copy that
// fails otherwise is reported (Create error, Read error or Write error,
// retry and default; default keeps the target). Any other command line
// does nothing.
void RUN_COMMAND(Engine& db, std::string_view command_line);

}  // namespace confmerge
