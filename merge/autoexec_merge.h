// FIXUP_AUTO: rebuilds AUTOEXEC.TXT from five sections: three of the new
// script and, from the old script (AUTOEXEC.BAK), the drive assignments and
// the keyboard and EMS driver lines.
#pragma once

#include "engine/engine.h"

namespace confmerge {

void FIXUP_AUTO(Engine& db);

}  // namespace confmerge
