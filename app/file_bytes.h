// Small reads through the platform seam, for the edges of the program
// (the state, the dry run, the report): a file read whole, a file's
// permission bits. Large files are read a block at a time instead
// (digest.h), so that a file of any size takes the same small memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace confmerge {

// The block large files are read and copied by.
inline constexpr std::size_t kCopyBlock = 64 * 1024;

// Reads all of `name` into *bytes; errno value or 0 (ENOENT when missing).
// For small files only.
int read_all(platform::Env& env, std::string_view name, std::string* bytes);

// The permission bits of the plain file `name`, when it can be opened.
std::optional<unsigned> file_mode(platform::Env& env, std::string_view name);

}  // namespace confmerge
