// The run driver.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "engine/engine.h"
#include "platform/env.h"

namespace confmerge {

// The run sequence: CREATE_DB, FIXUP_CONF, and FIXUP_AUTO when AUTOEXEC.BAK
// exists.
void MAIN(Engine& db);

// Runs MAIN in the folder of `env` with the failure report on `dialog`, and
// gives the exit status.
// - The run holds its folder for its whole length: while another run holds
//   it, the failure report says so (the sharing violation on `folder`, the
//   folder as the user knows it), Retry and Quit, before anything is made.
// - 0 at the normal end; 1 after Quit, or when the run reached its end with
//   a step given up (standard error then says which outputs were left as
//   they were); 128 + N when signal N ended it.
// Open tables are closed either way, before the folder is let go; work
// files are kept after Quit.
// The hooks (each may be empty) report their own failures through `db`:
// `at_start` is called once the folder is held, within MAIN at position 0,
// before anything is read or written; `at_end` once MAIN has reached its
// end (not after Quit or a signal), within MAIN at position 4, while the
// folder is still held. When `result_known` says, after `at_start`, that
// the outputs already hold what MAIN would make of the inputs, MAIN is not
// run (`at_end` still is).
struct RunHooks {
  std::function<void(Engine& db)> at_start;
  std::function<void(Engine& db)> at_end;
  std::function<bool()> result_known;
};
int run(platform::Env& env, Dialog& dialog, const std::string& folder = ".",
        const RunHooks& hooks = {});

// As run(), with `task` in place of MAIN (--undo): the folder held, the
// failure report, memory and signals as for a run. `task` ends the run
// with a status other than 0 by throwing RunEnded.
int run_task(platform::Env& env, Dialog& dialog, const std::string& folder,
             const std::function<void(Engine& db)>& task);

// What a run that reached its end with a step given up writes to standard
// error: a line break, "Not done: a step was given up", and "; left as it
// was: " with the outputs kept, joined by ", ", when there are any.
std::string not_done_text(const std::vector<std::string>& kept_outputs);

}  // namespace confmerge
