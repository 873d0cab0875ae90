// The program's own entry for a real run: the merge with the backups it
// keeps outside the environment's folder (confmerge::merge_run: Backups,
// BackupEnv, the outputs kept at the start). Faults reach the folder's
// calls only; the state folder is a scratch folder on the real file system,
// laid out afresh before every run.
//
// Besides the folder's promise, the state keeps its own, checked after each
// run: every output the run changed was kept first, so --undo can put it
// back. The newest record names it as it was before the run (a plain file
// whose kept copy holds those bytes, or absent), and the digest of what the
// run left in it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sweep/backend.h"
#include "sweep/harness.h"
#include "sweep/promise.h"

namespace confmerge::sweep {

class BackedRun {
 public:
  // `folder_path` is the real path of the folder the runs work in (a path
  // that names nothing for a folder in memory).
  explicit BackedRun(std::string folder_path);

  // What the state folder holds at the start of every run (empty: a first
  // run).
  void set_state(Files state) { start_ = std::move(state); }
  // What it holds now, after the last run.
  Files state() { return state_->files(); }

  Entry entry();
  // The state's promise for runs from the folder `before`.
  Check check(Files before);

 private:
  std::string folder_path_;
  std::unique_ptr<Backend> state_;
  Files start_;
};

// The folder and state a first undisturbed run leaves, and the folder a
// second run starts from: as the first left it, with CONFIG.BAK edited (a
// setting appended), so that the second run merges anew into the setup's
// files it kept.
struct SecondRun {
  Files folder;
  Files state;
};
SecondRun second_run(Backend& backend, BackedRun& backed, const Files& before);

}  // namespace confmerge::sweep
