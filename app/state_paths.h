// Where confmerge keeps what a run replaced, outside the environment's
// folder: $XDG_STATE_HOME/confmerge (by default ~/.local/state/confmerge),
// one folder per environment folder, named after the folder's last
// component and a hash of its real path.
//
// The few calls here that the platform seam does not offer (making the
// state folders, a folder's real path, a file's permission bits) are kept
// in this one place.
#pragma once

#include <optional>
#include <string>

namespace confmerge {

// The state root: $XDG_STATE_HOME/confmerge, or $HOME/.local/state/confmerge
// ("" when neither variable gives an absolute path).
std::string state_root();

// The real (absolute, link-free) path of `folder`, or "" with *error set.
std::string real_folder(const std::string& folder, int* error);

// The state folder's name for an environment folder's real path.
std::string state_key(const std::string& real_path);

// Makes `path` and its missing parents (0700); errno or 0.
int make_folders(const std::string& path);

// The permission bits of a plain file, when it is one.
std::optional<unsigned> file_mode(const std::string& path);
// Sets the permission bits of a plain file; errno or 0.
int set_file_mode(const std::string& path, unsigned mode);

}  // namespace confmerge
