/*
 * Keeps the folder under test as a real directory on disk. The constructor makes one uniquely
 * named directory and its path serves every run: reset() empties and refills it, make_env() builds
 * an Env on it, and files() reads it back as a map from name to bytes. Entries are examined
 * without following symbolic links, and folders or other special entries appear in the map as
 * marker strings.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix_env.h"
#include "sweep/backend.h"

namespace confmerge::sweep {

namespace {

class PosixBackend final : public Backend {
 public:
  PosixBackend() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    if (base == nullptr) base = "/tmp";
    std::string templ = std::string(base) + "/confmerge-sweep-XXXXXX";
    // mkdtemp replaces the X characters in place, so templ holds the real name only after this
    // call.
    if (::mkdtemp(templ.data()) == nullptr)
      throw std::runtime_error("mkdtemp in " + std::string(base));
    path_ = templ;
  }
  ~PosixBackend() override {
    remove_entries(path_);
    ::rmdir(path_.c_str());
  }

  std::unique_ptr<platform::Env> make_env() override { return platform::make_posix_env(path_); }
  std::string path() const override { return path_; }

  void reset(const Files& files) override {
    remove_entries(path_);
    for (const auto& [name, bytes] : files) write(name, bytes);
  }

  Files files() override {
    Files out;
    for (const std::string& name : names(path_)) {
      const std::string p = path_ + "/" + name;
      struct stat st;
      // lstat describes a link itself, so a symbolic link ends up as not a plain file; an entry
      // whose status cannot be had is left out.
      if (::lstat(p.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        out[name] = "<folder>";
      } else if (!S_ISREG(st.st_mode)) {
        out[name] = "<not a plain file>";
      } else {
        out[name] = read(p, static_cast<std::size_t>(st.st_size));
      }
    }
    return out;
  }

 private:
  void write(const std::string& name, const std::string& bytes) {
    const std::string p = path_ + "/" + name;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + p);
    std::size_t done = 0;
    // A write may take fewer bytes than asked, so done marks where the next one resumes.
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        ::close(fd);
        throw std::runtime_error("cannot write " + p);
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  static std::string read(const std::string& p, std::size_t size_hint) {
    std::string bytes;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return "<unreadable>";
    // The spare byte lets the end be seen without growing: a 10-byte file gets 11, one read can
    // fill 10 and the next returns 0. It also keeps the size above zero, which the doubling needs.
    bytes.resize(size_hint + 1);
    std::size_t have = 0;
    for (;;) {
      if (have == bytes.size()) bytes.resize(bytes.size() * 2);
      ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(have);
    return bytes;
  }

  static std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(std::move(n));
      }
      ::closedir(d);
    }
    return out;
  }

  // A link to a directory is unlinked, not entered; a real one is emptied first, since rmdir takes
  // only empty directories.
  static void remove(const std::string& p) {
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      remove_entries(p);
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }

  static void remove_entries(const std::string& folder) {
    for (const std::string& n : names(folder)) remove(folder + "/" + n);
  }

  std::string path_;
};

}  // namespace

std::unique_ptr<Backend> make_posix_backend() {
  return std::make_unique<PosixBackend>();
}

}  // namespace confmerge::sweep
