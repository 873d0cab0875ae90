// The failures of what a run keeps outside the folder and of --undo, as the
// failure report names them: subsystem BACKUP and one subcode per concern.
// Each is offered Retry and Quit; Default only where giving the step up
// loses nothing (the output concerned is then left as it was).
#pragma once

#include <string_view>

namespace confmerge::state_failure {

inline constexpr std::string_view kSubsystem = "BACKUP";

// An output kept before it is replaced: reading it, writing or committing
// its copy (Default leaves the output as it was; not offered for reading
// CONFIG.TXT or AUTOEXEC.TXT, which decides what the merge reads).
inline constexpr int kKeepOutput = 1001;
// A kept setup file the run merges into: opening or reading it, or its
// bytes not being what the record says (Retry and Quit only: without it
// the run would merge into its own last result).
inline constexpr int kSetupCopy = 1002;
// A record: writing it, adding a line to it, committing it (Default leaves
// the output about to be replaced as it was, or the record as it is).
inline constexpr int kRecord = 1003;
// The state folder itself: making it, listing it, reading a record.
inline constexpr int kStateFolder = 1004;
// A record, or a copy --undo would put back, that does not read as one.
inline constexpr int kDamaged = 1005;
// CONFIG.BAK or AUTOEXEC.BAK read for the digest the record keeps
// (Default records it as unknown).
inline constexpr int kOldFile = 1006;
// --undo: an output looked at, put back or removed.
inline constexpr int kPutBack = 1007;

}  // namespace confmerge::state_failure
