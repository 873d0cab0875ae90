// Whole-file reads and replaces through the platform seam, for the edges
// of the program (backups, undo, dry run, report) that handle small files
// whole.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"

namespace confmerge {

// Reads all of `name` into *bytes; errno value or 0 (ENOENT when missing).
int read_all(platform::Env& env, std::string_view name, std::string* bytes);

// Replaces (or creates) `target` in one step with `bytes`: a new file
// `temp` beside it with its owner and mode, written, committed, renamed
// over it, and the folder committed. The temporary file is removed when a
// step fails. errno value or 0.
int replace_file(platform::Env& env, std::string_view target, std::string_view temp,
                 std::string_view bytes);

}  // namespace confmerge
