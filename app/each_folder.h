// confmerge [OPTION]... [FOLDER]...: the folders of one command, each run
// in turn, and the command's exit status.
//
// Each folder is run as if it were the only one (its own lock, its own
// state folder, its own backups); a failure in one ends that folder's run
// only, and the next one starts. With no terminal to ask, and no --answer
// given, a failure is answered Quit: nobody could answer it. A folder's
// messages on standard error follow a line naming it ("confmerge:
// 'envs/b':"), and with -n its diff names its files under it
// ("envs/b/CONFIG.TXT"), so that patch -p0 applies the whole preview from
// where the command was given.
//
// The exit status is the worst of the folders': the highest of their
// statuses (0 all went well, 1 a failure; with --check 0 nothing would
// change, 1 something would, 2 trouble). A signal ends the whole command:
// the folder it came to stops as a Quit stops it, no later folder starts,
// and the status is 128 + the signal's number.
//
// With one folder or none, the folder is run on the console's own Env and
// nothing is added to what it writes.
#pragma once

#include <functional>
#include <string>

#include "app/folder_result.h"
#include "app/options.h"
#include "platform/env.h"

namespace confmerge {

// One folder of the command, as it is handed to be run.
struct FolderTurn {
  platform::Env& env;        // the folder, with the program's console
  const std::string& folder;  // as given ("." when none was)
  FolderResult* result;      // --json or --check: what the run came to; else null
  GivenAnswer answer;        // who answers the failures
  bool one_of_several;       // a preview names its files under the folder
};

// Runs one folder; gives its exit status.
using RunFolder = std::function<int(const FolderTurn&)>;

// Runs each folder of `options` with `run_one`, with the console `console`
// (on the first folder); writes the --json lines; gives the command's exit
// status.
int run_folders(platform::Env& console, const Options& options, const RunFolder& run_one);

// A folder's status as --check gives it, from its run's status and whether
// something changed (or would).
int check_status(int run_status, bool changed);

}  // namespace confmerge
