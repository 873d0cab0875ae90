// FIXUP_CONF: carries the user's settings from CONFIG.BAK into the freshly
// generated CONFIG.TXT, and writes CONFIG_C.TXT, the coded lines of the
// result ordered by line code.
#pragma once

#include "engine/engine.h"
#include "merge/new_defaults.h"

namespace confmerge {

// With `defaults`, the previous setup's file CONFIG.PRV, when there is one,
// is the ancestor of new_defaults.h's rule.
void FIXUP_CONF(Engine& db, NewDefaults* defaults = nullptr);

}  // namespace confmerge
