// The program as the command line starts it: options, the folder, and the
// four ways to run (the merge, the dry run, the undo, help and version).
#pragma once

#include <memory>
#include <string>

#include "app/dialog.h"
#include "app/run.h"
#include "app/state_store.h"
#include "platform/env.h"

namespace confmerge {

// Runs confmerge with these arguments; gives the exit status.
int run_command_line(int argc, char* const argv[]);

// The run on `env` (the folder as the run sees it) with `hooks` as run()
// takes them, and with `verbose` the report of what it carried over
// afterwards (report_watch.h), on `console`'s standard error. The merge and
// the preview both make the report here. Gives the run's exit status.
int reported_run(platform::Env& env, platform::Env& console, Dialog& dialog,
                 const std::string& shown_folder, const RunHooks& hooks, bool verbose);

// The state folders of the environment folder of identity `id` under the
// state root `root_path` ($XDG_STATE_HOME/confmerge), each an Env of the
// real file system made with the runner's own rights: the root, the state
// folder under the folder's key, and the one version 1.1.0 used, when that
// is another.
class StateFolders {
 public:
  StateFolders(const std::string& root_path, const platform::FolderIdentity& id);
  const StatePlace& place() const { return place_; }

 private:
  std::unique_ptr<platform::Env> root_, folder_, earlier_;
  StatePlace place_;
};

// This program's version, as the records name it.
std::string program_version();

// The merge as the command line makes it, once the folder is known: the run
// in `folder` (the folder's Env, shown to the user as `shown_folder`) with
// the backups kept where `state` says and read from there on a later run,
// and with `verbose` the report afterwards. Gives the exit status.
int merge_run(platform::Env& folder, Dialog& dialog, const std::string& shown_folder,
              const StatePlace& state, bool verbose);

}  // namespace confmerge
