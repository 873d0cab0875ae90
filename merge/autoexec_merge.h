// FIXUP_AUTO: rebuilds AUTOEXEC.TXT from five sections: three of the new
// script and, from the old script (AUTOEXEC.BAK), the drive assignments and
// the keyboard and EMS driver lines.
#pragma once

#include "engine/engine.h"
#include "merge/new_defaults.h"

namespace confmerge {

// With `defaults`, the previous setup's script AUTOEXEC.PRV, when there is
// one, is the ancestor of new_defaults.h's rule for the carried parts.
void FIXUP_AUTO(Engine& db, NewDefaults* defaults = nullptr);

}  // namespace confmerge
