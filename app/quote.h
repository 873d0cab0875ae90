// Names of files and folders in the program's messages, quoted as GNU
// tools quote them (ls --quoting-style=shell-escape-always): the name in
// single quotes, or in double quotes when it holds a single quote and
// nothing a shell would expand there; a control byte or a byte that is not
// part of valid UTF-8 as $'\ooo' (or \n, \t and the like) between quoted
// parts. Pasted into a shell, the quoted form names the same file, and an
// empty name shows as ''.
#pragma once

#include <string>
#include <string_view>

namespace confmerge {

std::string quote_name(std::string_view name);

}  // namespace confmerge
