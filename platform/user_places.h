// The user running the program and where their folders are, as the
// environment and the password database say: for the state folder's root
// (app/state_paths.h decides from these), and the shell's name for the
// folder the program was started in (for messages).
#pragma once

#include <optional>
#include <string>

namespace confmerge::platform {

struct UserPlaces {
  std::optional<std::string> state_home;      // $XDG_STATE_HOME, when set
  std::optional<std::string> home;            // $HOME, when set
  // The effective user's home in the password database, looked up only
  // when neither $XDG_STATE_HOME nor $HOME is an absolute path (the only
  // case it is used in).
  std::optional<std::string> account_home;
  std::optional<std::string> working_folder;  // $PWD, the shell's name for the current folder
  unsigned user = 0;                          // the effective user's number
};

UserPlaces user_places();

// Whether a place was given as an absolute path (a relative or empty value
// names no place: the base directory rules ignore it).
inline bool absolute_place(const std::optional<std::string>& path) {
  return path && !path->empty() && path->front() == '/';
}

}  // namespace confmerge::platform
