// The run's view of its folder when backups are kept (backups.h): the
// setup's file is read from the state in place of an output the last run
// wrote (so a second run merges from the same new files as the first), and
// the record of what the run writes is committed just before each output
// is replaced. The merges see an ordinary folder.
#pragma once

#include <memory>
#include <string>

#include "app/backups.h"
#include "app/state_paths.h"
#include "platform/env_wrapper.h"

namespace confmerge {

class BackupEnv final : public platform::EnvWrapper {
 public:
  BackupEnv(platform::Env& folder, Backups& backups) : EnvWrapper(folder), backups_(backups) {}

  std::unique_ptr<platform::File> open_shared(std::string_view name, int* error) override {
    // Never the output in its place: a kept file that cannot be opened is
    // reported, not passed over.
    if (!backups_.substitute_for(name).empty()) return backups_.open_substitute(name, error);
    if (backups_.held_at_start(name)) {
      *error = platform::kLockConflict;
      return nullptr;
    }
    return target().open_shared(name, error);
  }

  int rename_over(std::string_view from, std::string_view to) override {
    const bool output = !output_named(to).empty();
    if (output) {
      int err = 0;
      std::unique_ptr<platform::File> fresh = target().open_shared(from, &err);
      if (!fresh) return err != 0 ? err : ENOENT;
      err = backups_.before_replace(to, *fresh);
      // Closed before the rename: the new file is not held by this run.
      fresh.reset();
      if (err != 0) return err;
    }
    const int err = target().rename_over(from, to);
    if (output && err == 0) backups_.replaced(to);
    return err;
  }

 private:
  Backups& backups_;
};

}  // namespace confmerge
