// File services: a file test, an erase, and the command line that finishes
// a text file (the copy finish).
#pragma once

#include <string_view>

#include "engine/engine.h"

namespace confmerge {

// True when an entry matching the pattern (without regard to case, in the
// tool's folder) is a plain file: not a folder, not hidden, not a system
// file. Never fails.
bool FILE_EXISTS(Engine& db, std::string_view pattern);

// Deletes the file: 0, or -1 when it could not be deleted. Reports nothing.
int ERASE_FILE(Engine& db, std::string_view file_name);

// Carries out a command line. The only command this tool gives is the copy
// finish "copy TEMP /A TARGET /B": TARGET becomes TEMP's bytes before its
// first 0x1A. No command interpreter is started: the copy is done here,
// through a new file in the same folder that is committed and then renamed
// over TARGET, so TARGET is at every moment either its old self or the
// complete new file. A target another program holds is left alone. A copy
// that fails otherwise is reported (Create error or Write error, retry and
// default; default leaves the target as it was). Any other command line
// does nothing.
void RUN_COMMAND(Engine& db, std::string_view command_line);

}  // namespace confmerge
