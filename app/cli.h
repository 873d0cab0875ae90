// The program as the command line starts it: options, the folder, and the
// four ways to run (the merge, the dry run, the undo, help and version).
#pragma once

#include <functional>
#include <string>

#include "app/dialog.h"
#include "engine/engine.h"
#include "platform/env.h"

namespace confmerge {

// Runs confmerge with these arguments; gives the exit status.
int run_command_line(int argc, char* const argv[]);

// The run on `env` (the folder as the run sees it) with `at_start` as
// run() takes it, and with `verbose` the report of what it carried over
// afterwards (report_watch.h), on `console`'s standard error. The merge and
// the preview both make the report here. Gives the run's exit status.
int reported_run(platform::Env& env, platform::Env& console, Dialog& dialog,
                 const std::string& shown_folder, const std::function<void(Engine&)>& at_start,
                 bool verbose);

// The merge as the command line makes it, once the folder is known: the run
// in `folder` (the folder's Env, `real_path` its real path, shown to the
// user as `shown_folder`) with the backups kept in `state_path` and read
// from there on a later run, and with `verbose` the report afterwards. Gives
// the exit status.
int merge_run(platform::Env& folder, Dialog& dialog, const std::string& shown_folder,
              const std::string& real_path, const std::string& state_path, bool verbose);

}  // namespace confmerge
