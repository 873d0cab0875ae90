// Helpers shared by the fuzz targets: a scratch folder that lives as long as
// the fuzzing process, and a check that stops the fuzzer with a message (the
// input is then saved as a crash).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text_checks.h"

namespace confmerge::fuzz {

using testing::text_lines;
using testing::written_lines;

// A failed property: libFuzzer keeps the input that led here.
#define FUZZ_CHECK(cond, ...)                                                                \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s\n  ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                                     \
      std::fprintf(stderr, "\n");                                                            \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

// One folder per fuzzing process, on a memory file system when there is one
// (the engine commits every table it closes; on a disk that would dominate
// each execution). Emptied before every input, removed at exit.
class ScratchFolder {
 public:
  static ScratchFolder& get() {
    static ScratchFolder folder;
    return folder;
  }
  const std::string& path() const { return path_; }

  // Removes every entry (files, links, and folders a target made).
  void clear() const { remove_entries(path_); }

  void write(const std::string& name, std::string_view bytes) const {
    const std::string p = path_ + "/" + name;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0, "cannot create %s", p.c_str());
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      FUZZ_CHECK(n > 0, "cannot write %s", p.c_str());
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  // The file's bytes; false when there is no such file.
  bool read(const std::string& name, std::string* bytes) const {
    const std::string p = path_ + "/" + name;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bytes->clear();
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      bytes->append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }

 private:
  ScratchFolder() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    if (base == nullptr) base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string templ = std::string(base) + "/confmerge-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(templ.data()) != nullptr, "mkdtemp in %s", base);
    path_ = templ;
  }
  ~ScratchFolder() {
    remove_entries(path_);
    ::rmdir(path_.c_str());
  }
  static void remove_entries(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    for (const std::string& n : names) {
      const std::string p = folder + "/" + n;
      struct stat st;
      if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        remove_entries(p);
        ::rmdir(p.c_str());
      } else {
        ::unlink(p.c_str());
      }
    }
  }

  std::string path_;
};

}  // namespace confmerge::fuzz
