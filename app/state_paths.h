// Where confmerge keeps what a run replaced, outside the environment's
// folder, and the names of what it keeps there. Names only: the folders
// are made, checked and read through the seam (state_store.h).
//
// The state root is $XDG_STATE_HOME/confmerge; else
// $HOME/.local/state/confmerge; else the same under the home folder the
// password database gives the user (each taken only when it is an
// absolute path, as the base directory rules say). Under it, one state
// folder per environment folder:
// - "id-DEVICE-INODE-BIRTH" where the file system keeps birth times: a
//   folder moved on its file system keeps its state, and a folder made
//   where a deleted one was never gets the deleted one's (its inode number
//   may be the same, its birth time is not);
// - "NAME-HASH" otherwise, the folder's last name and a hash of its real
//   path: the only key version 1.1.0 used, so a state it left is found
//   under it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/user_places.h"

namespace confmerge {

// The files a run replaces, as the state names them.
inline constexpr std::array<std::string_view, 3> kOutputs = {"CONFIG.TXT", "CONFIG_C.TXT",
                                                             "AUTOEXEC.TXT"};
// The outputs that are also the setup's new files.
inline constexpr std::array<std::string_view, 2> kSetupFiles = {"CONFIG.TXT", "AUTOEXEC.TXT"};
// The inputs a run only reads, whose digests its record keeps.
inline constexpr std::array<std::string_view, 2> kOldFiles = {"CONFIG.BAK", "AUTOEXEC.BAK"};

// The output `name` stands for (without regard to case), or "".
std::string_view output_named(std::string_view name);

// The state root for `places`, or "" with *missing saying what is missing
// and what to do.
std::string state_root(const platform::UserPlaces& places, std::string* missing);

// The state folder's name for a folder of that identity.
std::string state_key(const platform::FolderIdentity& identity);
// The name version 1.1.0 gave the state folder of a folder at `real_path`.
std::string path_key(const std::string& real_path);

// The files of a state folder.
std::string record_file(long long generation);                           // g<N>.record
std::string before_file(long long generation, std::string_view output);  // g<N>.before.NAME
// The number of a record's or copy's generation, or 0 when `name` is none.
long long generation_of(std::string_view name);

// Version 1.1.0's files, read and converted (state_store.h).
namespace legacy {
inline constexpr std::string_view kUndo = "UNDO";      // the generation --undo put back
inline constexpr std::string_view kFolder = "folder";  // the folder's real path
std::string wrote_file(std::string_view output);       // wrote.NAME
std::string setup_file(std::string_view output);       // setup.NAME
}  // namespace legacy

}  // namespace confmerge
