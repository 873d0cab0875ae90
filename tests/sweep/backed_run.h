// The command line's runs with the backups they keep outside the folder
// (confmerge::merge_run: Backups, BackupEnv; --undo; the dry run), on a
// folder and a state folder (each a Backend; the state root is the user's
// own), and the four worlds the sweep starts them from:
//   first run   the folder as the setup left it, no state yet;
//   second run  after an undisturbed first run, with CONFIG.BAK edited (a
//               setting taken out, one changed), so that it merges anew into
//               the setup's files the first kept;
//   undo        after an undisturbed first run, --undo;
//   dry run     the second run's world, previewed.
//
// Besides the folder's promise (promise.h), after each run:
// - the state's: every output a run changed was kept first, so --undo can
//   put it back: the newest record names it as it was (a plain file whose
//   kept copy holds those bytes, or absent) and the digest of what the run
//   left in it; a dry run changes neither folder nor state, and ends with
//   status 0 only showing the whole diff an undisturbed preview shows (when
//   it read every input and met no output held);
// - what follows it: a clean run from the folder and state the run left
//   comes to exactly what a clean run from the world's start comes to; a
//   clean --undo from there leaves every output as it was before one run
//   (all of them as before the same run), or finds nothing to undo with
//   every output still as before the world's last run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sweep/backend.h"
#include "sweep/harness.h"
#include "sweep/promise.h"

namespace confmerge::sweep {

// One world a sweep starts each run from, its entry and its checks.
struct Scenario {
  std::string name;  // "first run", ...
  Files folder;
  Files state;
  Entry entry;
  Check check;
  bool preview = false;  // a dry run (Harness::set_preview)
  bool merges = true;    // false for --undo (Harness::set_merges)
};

class BackedRuns {
 public:
  // `folder_path` is the real path of the folder the runs work in (a path
  // that names nothing for a folder in memory).
  explicit BackedRuns(std::string folder_path);

  Entry run_entry() const;
  Entry undo_entry() const;
  Entry dry_entry() const;

  // The four worlds for the folder `before`, made by undisturbed runs on
  // the backends.
  std::vector<Scenario> scenarios(Backend& folder, Backend& state, const Files& before) const;

 private:
  std::string folder_path_;
};

// The checks of a real run from the folder `before` besides the folder's
// promise: the state's, and what follows the run. `reference` is the
// outputs a clean run from `before` comes to; `befores`, the outputs before
// each run so far, `before`'s own first. `runs` outlives the check.
Check backed_check(const BackedRuns& runs, Files before, Files reference,
                   std::vector<Files> befores);

// The outputs of a folder's files alone.
Files outputs_in(const Files& files);

// CONFIG.BAK edited as the second run's world has it (`config` is the
// setup's CONFIG.TXT): its first setting taken out, and the setup's second
// setting given a value of the user's.
std::string edited_old_config(const std::string& bak, const std::string& config);

}  // namespace confmerge::sweep
