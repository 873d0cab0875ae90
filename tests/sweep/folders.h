// The folders the sweep runs on.
#pragma once

#include <string>

#include "sweep/backend.h"

namespace confmerge::sweep {

// The four files of examples/ under `source_dir`.
Files example_folder(const std::string& source_dir);

// A deterministic folder whose CONFIG.BAK and CONFIG.TXT have about `lines`
// lines each (active and switched-off settings, comments, a marked block,
// the old spellings the merge converts, trailing blanks, lines of each
// ending), an AUTOEXEC pair of about lines / 2 with all four markers, and a
// CONFIG_C.TXT left from an earlier run.
Files generated_folder(int lines);

}  // namespace confmerge::sweep
