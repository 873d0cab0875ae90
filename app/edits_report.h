// The part of -v that tells what a rerun did with outputs the user edited
// since the last run (Backups::edits_kept()): kept as the user left them,
// merged with this run's own changes (and where the user's lines won over
// the run's), or left as they were because the last run's result could
// not be made again.
#pragma once

#include <string>
#include <vector>

#include "app/backups.h"

namespace confmerge {

std::string edits_report(const std::vector<EditKept>& edits);

}  // namespace confmerge
