// Two parts of -v. What a rerun did with outputs the user edited
// since the last run (Backups::edits_kept()): kept as the user left them,
// merged with this run's own changes (and where the user's lines won over
// the run's), or left as they were because the last run's result could
// not be made again.
#pragma once

#include <string>
#include <vector>

#include "app/report_facts.h"
#include "merge/new_defaults.h"

namespace confmerge {

std::string edits_report(const std::vector<EditKept>& edits);

// The part of -v that tells the settings that took the new setup's lines
// because the user never changed them (--three-way), or, without it, those
// that would have; and, with it, a file that had no previous setup's file
// to compare with. `script` when the start-up script was merged.
std::string new_defaults_report(const NewDefaults& defaults, bool script);

}  // namespace confmerge
