// The run driver.
#pragma once

#include <functional>

#include "app/dialog.h"
#include "engine/engine.h"
#include "platform/env.h"

namespace confmerge {

// The run sequence: CREATE_DB, FIXUP_CONF, and FIXUP_AUTO when AUTOEXEC.BAK
// exists.
void MAIN(Engine& db);

// Runs MAIN in the folder of `env` with the failure report on `dialog`;
// gives the exit status: 0 at the normal end, 1 after Quit. Open tables are
// closed either way; work files are kept after Quit.
int run(platform::Env& env, Dialog& dialog);

// As run(), with `at_start` called first, within MAIN at position 0, before
// anything is read or written; it reports its own failures through `db`.
int run(platform::Env& env, Dialog& dialog, const std::function<void(Engine& db)>& at_start);

}  // namespace confmerge
