// A unified diff (3 lines of context) between two versions of a text file.
// Lines are compared without their line ends (CR LF or LF) and printed as
// they are.
#pragma once

#include <string>
#include <string_view>

namespace confmerge {

// "" when the two have the same lines. `from_label` / `to_label` follow
// "--- " and "+++ "; an absent file is "/dev/null" and empty.
std::string unified_diff(std::string_view from, std::string_view to, std::string_view from_label,
                         std::string_view to_label);

}  // namespace confmerge
