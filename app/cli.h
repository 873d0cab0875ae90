// The program as the command line starts it: options, the folder, and the
// four ways to run (the merge, the dry run, the undo, help and version).
#pragma once

namespace confmerge {

// Runs confmerge with these arguments; gives the exit status.
int run_command_line(int argc, char* const argv[]);

}  // namespace confmerge
