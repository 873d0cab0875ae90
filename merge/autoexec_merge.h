// FIXUP_AUTO: rebuilds AUTOEXEC.TXT from five sections: three of the new
// script and, from the old script (AUTOEXEC.BAK), the drive assignments and
// the keyboard and EMS driver lines.
#pragma once

#include <string_view>

#include "engine/engine.h"
#include "merge/new_defaults.h"

namespace confmerge {

// The sections' line codes (ALKU of the script tables): sections 1, 3 and
// 5 are the new script's lines coded ECHO, PATH and EDIT, sections 2 and 4
// the old script's coded USE_ and EMSM.
namespace section_code {
inline constexpr std::string_view kEcho = "ECHO";
inline constexpr std::string_view kUse = "USE_";
inline constexpr std::string_view kPath = "PATH";
inline constexpr std::string_view kEmsm = "EMSM";
inline constexpr std::string_view kEdit = "EDIT";
}  // namespace section_code

// The old script's path marker begins so (any earlier setup's wording
// ends it); it is the last line of section 2 when the old script has one.
inline constexpr std::string_view kOldPathMarker = "rem Path statement generated";

// With `defaults`, the previous setup's script AUTOEXEC.PRV, when there is
// one, is the ancestor of new_defaults.h's rule for the carried parts.
void FIXUP_AUTO(Engine& db, NewDefaults* defaults = nullptr);

}  // namespace confmerge
