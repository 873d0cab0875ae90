#include "app/state_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace confmerge {

std::string state_root() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // A relative value is to be ignored, as the base directory rules say.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/confmerge";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/confmerge";
  return "";
}

std::string real_folder(const std::string& folder, int* error) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    *error = errno;
    return "";
  }
  std::string out(real);
  std::free(real);
  *error = 0;
  return out;
}

std::string state_key(const std::string& real_path) {
  // FNV-1a, 64 bits: names the folder, it guards nothing.
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : real_path) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  std::string base = real_path.substr(real_path.find_last_of('/') + 1);
  if (base.empty()) base = "root";
  if (base[0] == '.') base[0] = '_';  // never a hidden name
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return base + "-" + hex;
}

int make_folders(const std::string& path) {
  if (path.empty()) return ENOENT;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::optional<unsigned> file_mode(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<unsigned>(st.st_mode & 07777);
}

int set_file_mode(const std::string& path, unsigned mode) {
  // Never through a symbolic link: the file is one confmerge just made.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int e = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  ::close(fd);
  return e;
}

}  // namespace confmerge
