// The one way a file is replaced in its folder, so that at every moment
// the name holds either the old file or the complete new one: the new file
// is written beside the old under a temporary name, committed, renamed over
// the old in one step, and the folder committed (as a log-structured store
// writes CURRENT). Used by the copy finish that makes each output, by the
// records of the state folder and by --undo.
//
// Until the rename nothing of the old file has changed, and a failure
// removes the temporary file again. After the rename only the folder's
// commit can fail: the new file is in place but may not last a crash.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/env.h"

namespace confmerge::platform {

// The step of a replace that failed.
enum class ReplaceStep {
  None,          // it did not fail
  Create,        // making the new file beside the target
  Fill,          // writing its bytes (the caller's fill)
  Commit,        // committing its bytes to the disk
  Rename,        // renaming it over the target (the target is as it was)
  CommitFolder,  // committing the folder (the target is replaced)
};

struct Replaced {
  ReplaceStep failed = ReplaceStep::None;
  int error = 0;  // errno value of the failed step (or the fill's own code)
  bool ok() const { return failed == ReplaceStep::None; }
};

// Writes the new file's bytes into the empty file it is given: 0, or a
// non-zero code (an errno value, or one of the caller's own) that stops the
// replace there.
using Fill = std::function<int(File& fresh)>;

// Replaces (or creates) `target` with a new file `temp` made as
// Env::create_beside makes it (the target's owner, group and mode), filled
// by `fill`. With `open_after`, the new file stays open there once it is in
// place, for the caller to add to it.
Replaced replace_file(Env& env, std::string_view target, std::string_view temp, const Fill& fill,
                      std::unique_ptr<File>* open_after = nullptr);

// Replaces (or creates) `target` with a symbolic link to `link_target`,
// made as `temp` beside it.
Replaced replace_with_link(Env& env, std::string_view target, std::string_view temp,
                           std::string_view link_target);

}  // namespace confmerge::platform
