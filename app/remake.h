// What the last run's merge made, made again: the base of a rerun's
// three-way merge when the last run had other options (--three-way added
// or dropped), so that its result cannot be told from this run's.
//
// The merge runs in memory (a MemEnv: no file of the folder is touched)
// on the files the last run read: the setup files it kept, the old files
// (still as it read them), the previous setup's files it took, with its
// options. Any failure of that run, which has no one to ask, means the
// base is not known.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace confmerge {

using FileBytes = std::map<std::string, std::string, std::less<>>;

// The outputs the merge makes of `inputs` (CONFIG.BAK, CONFIG.TXT,
// AUTOEXEC.BAK, AUTOEXEC.TXT, and CONFIG.PRV, AUTOEXEC.PRV for the
// previous setup's), with --three-way or without; none when it failed.
std::optional<FileBytes> remake_merge(const FileBytes& inputs, bool three_way);

}  // namespace confmerge
