#include "platform/scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix_env.h"

namespace confmerge::platform {

namespace {

constexpr std::string_view kFallback = "/tmp";
// Where the folder goes when the temporary folder is the user's own.
constexpr std::string_view kSecondFallback = "/var/tmp";
constexpr std::string_view kNameTemplate = "/confmerge-preview.XXXXXX";

bool same_folder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Removes what is in the folder `path`, and the folder. Only what a run
// makes is expected there: plain files (an emptied folder is taken too).
void remove_folder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(::dup(fd))) {
      while (const struct dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
      }
      ::closedir(dir);
    }
    for (const std::string& name : names)
      if (::unlinkat(fd, name.c_str(), 0) != 0 && errno == EISDIR)
        ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    ::close(fd);
  }
  ::rmdir(path.c_str());
}

}  // namespace

std::string temporary_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
  return std::string(kFallback);
}

std::unique_ptr<ScratchFolder> ScratchFolder::make(const std::string& avoid, int* error) {
  std::string parent = temporary_folder();
  for (std::string_view other : {kFallback, kSecondFallback}) {
    if (avoid.empty() || !same_folder(parent, avoid)) break;
    parent = std::string(other);
  }
  if (!avoid.empty() && same_folder(parent, avoid)) {
    *error = EEXIST;
    return nullptr;
  }
  // mkdtemp makes the folder 0700 under a name no one else can have taken.
  std::string path = parent + std::string(kNameTemplate);
  if (::mkdtemp(path.data()) == nullptr) {
    *error = errno;
    return nullptr;
  }
  *error = 0;
  return std::unique_ptr<ScratchFolder>(new ScratchFolder(std::move(path)));
}

ScratchFolder::ScratchFolder(std::string path) : path_(std::move(path)), env_(make_posix_env(path_)) {}

ScratchFolder::~ScratchFolder() {
  env_.reset();  // its descriptor of the folder first
  remove_folder(path_);
}

}  // namespace confmerge::platform
