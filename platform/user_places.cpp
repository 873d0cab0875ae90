#include "platform/user_places.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace confmerge::platform {

namespace {

// A variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

UserPlaces user_places() {
  UserPlaces places;
  places.state_home = variable("XDG_STATE_HOME");
  places.home = variable("HOME");
  places.working_folder = variable("PWD");
  places.user = static_cast<unsigned>(::geteuid());
  // The password database only where the environment names no home: its
  // lookup (the name service's configuration, its daemon, the file) is a
  // dozen system calls a run otherwise does for nothing.
  if (absolute_place(places.state_home) || absolute_place(places.home)) return places;
  std::vector<char> text(16 * 1024);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, text.data(), text.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr)
    places.account_home = std::string(found->pw_dir);
  return places;
}

}  // namespace confmerge::platform
