// -n/--dry-run: the preview is the run. The run driver runs in the real
// folder, through an overlay that keeps everything it writes in a private
// scratch folder and asks the folder before each change whether it could
// be made (platform/overlay_env.h): it reads what a run reads, fails where
// a run fails, with the same report and status, and changes nothing. Then,
// on standard output, a unified diff from each output as it is to what the
// run left of it (nothing for an output left as it was), which GNU patch
// applies to a copy of the folder to give the run's outputs byte for byte.
#pragma once

#include <string>

#include "app/backups.h"
#include "app/dialog.h"
#include "platform/env.h"

namespace confmerge {

// `folder` is the real folder (only read) with the console, `real_path`
// its real path and `shown_folder` its name in messages; `backups` a dry
// Backups on it. The run's failures reach `dialog`; with `verbose` the
// report of -v comes before the diff. Gives the run's exit status (1 also
// when the diff could not be made; 128 + N when signal N ended it). The
// run's files are kept in a scratch folder (scratch_folder.h) made for it.
int dry_run(platform::Env& folder, const std::string& shown_folder, const std::string& real_path,
            Backups& backups, Dialog& dialog, bool verbose);

// The same with `scratch`, an empty folder of the caller's, for the run's
// files (the fault sweep gives one in memory).
int dry_run_in(platform::Env& folder, platform::Env& scratch, const std::string& shown_folder,
               Backups& backups, Dialog& dialog, bool verbose);

}  // namespace confmerge
