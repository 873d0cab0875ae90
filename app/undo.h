// --undo: puts back the outputs as they were before the last run that
// changed them (the generation StateStore::undo_target() names), as a run
// does its work: the folder held, every failure through the failure
// report, a signal ending it with status 128 + N.
//
// 1. The outputs are looked at. One another program holds is a failure
//    (the sharing violation; Retry, Quit), never taken for an absent one.
// 2. For every output that generation changed: as it was before that run
//    already (put back earlier, or never replaced): nothing to do; exactly
//    what that run wrote: it is put back; anything else was changed since,
//    and then nothing at all is put back (an edit is never destroyed).
// 3. Each output is put back in one step, as the run replaced it: a plain
//    file with its bytes (read from the kept copy and checked against the
//    digest recorded for it) and mode; a symbolic link as that link; a file
//    the run created is removed. A signal between two blocks of a copy
//    ends it with the output as it was.
// 4. Once all are back, "undone" is added to the record. Until then the
//    record stays, so an undo cut short (a failure, a signal) is simply
//    made again.
#pragma once

#include <string>

#include "app/dialog.h"
#include "app/state_store.h"
#include "platform/env.h"

namespace confmerge {

// Undoes the last run in `folder` (the folder as given on the command line
// is `given`, as the user knows it `shown`), its state where `place` says.
// Gives the exit status: 0, or 1 when there is nothing to undo, an output
// was changed since, or a failure ended it.
int undo_last_run(platform::Env& folder, Dialog& dialog, const StatePlace& place,
                  const std::string& given, const std::string& shown);

}  // namespace confmerge
