// FIXUP_CONF: carries the user's settings from CONFIG.BAK into the freshly
// generated CONFIG.TXT, and writes CONFIG_C.TXT, the coded lines of the
// result ordered by line code.
#pragma once

#include "engine/engine.h"

namespace confmerge {

void FIXUP_CONF(Engine& db);

}  // namespace confmerge
