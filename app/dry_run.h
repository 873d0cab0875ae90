// -n/--dry-run: the whole merge on copies of the user's files in memory,
// then, on standard output, a unified diff from each output as it is to
// what the run would make of it. The folder and the state are only read.
#pragma once

#include <string>

#include "app/backups.h"
#include "app/dialog.h"
#include "platform/env.h"

namespace confmerge {

// `folder` is the real folder (read only), `folder_path` its real path;
// `backups` a dry Backups on it. The run's failures reach `dialog`. Gives
// the run's exit status.
int dry_run(platform::Env& folder, const std::string& folder_path, Backups& backups,
            Dialog& dialog, bool verbose);

}  // namespace confmerge
