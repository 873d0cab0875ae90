// io_floor: the I/O that a run of confmerge cannot avoid, and nothing else.
//
//   io_floor PLAN          (run in the folder the plan was recorded for)
//
// Replays a plan written by record_plan: for each file the run had open, in
// the same order, it opens or creates a file of that name, reads and writes
// as many bytes as the plan says in 1 MiB blocks, gives it the run's final
// length, commits it to disk when the run did, and closes it; it erases and
// renames as the run did and commits the folder where the run did. No table
// logic: the bytes written are filler. The whole-run benchmark measures the
// program against this.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 1 << 20;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "io_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// The folder's entry for `name`: that exact name, else one equal to it
// without regard to ASCII case, else the name as given (as the run resolves
// names).
std::string resolve(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0) return name;
  DIR* d = ::opendir(".");
  if (!d) return name;
  std::string found = name;
  while (struct dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct FileStep {
  std::string name;
  bool created = false;
  std::uint64_t read = 0;
  std::uint64_t write = 0;
  std::uint64_t length = 0;
  bool synced = false;
};

void replay_file(const FileStep& s, std::vector<char>& buf) {
  std::string name = resolve(s.name);
  if (s.created) ::unlink(name.c_str());
  const int flags = s.created ? (O_RDWR | O_CREAT | O_EXCL) : (s.write > 0 ? O_RDWR : O_RDONLY);
  Fd fd(::open(name.c_str(), flags | O_CLOEXEC, 0666));
  if (fd.get() < 0) fail("open " + name);
  for (std::uint64_t off = 0; off < s.read;) {
    const ssize_t got = ::pread(fd.get(), buf.data(), buf.size(), static_cast<off_t>(off));
    if (got < 0) fail("read " + name);
    if (got == 0) break;
    off += static_cast<std::uint64_t>(got);
  }
  for (std::uint64_t off = 0; off < s.write;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), s.write - off));
    const ssize_t put = ::pwrite(fd.get(), buf.data(), n, static_cast<off_t>(off));
    if (put <= 0) fail("write " + name);
    off += static_cast<std::uint64_t>(put);
  }
  // The run's final length: a reopened table may have been cut (PACK).
  struct stat st;
  if (s.write > 0 && (::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != s.length) &&
      ::ftruncate(fd.get(), static_cast<off_t>(s.length)) != 0)
    fail("truncate " + name);
  if (s.synced && ::fdatasync(fd.get()) != 0) fail("sync " + name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PLAN\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) fail(std::string("open ") + argv[1]);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();

  std::vector<char> buf(kBlock, ' ');
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "file") {
      FileStep s;
      int created = 0, synced = 0;
      words >> s.name >> created >> s.read >> s.write >> s.length >> synced;
      s.created = created != 0;
      s.synced = synced != 0;
      replay_file(s, buf);
    } else if (verb == "erase") {
      std::string name;
      words >> name;
      ::unlink(resolve(name).c_str());
    } else if (verb == "rename") {
      std::string from, to;
      words >> from >> to;
      if (::rename(resolve(from).c_str(), resolve(to).c_str()) != 0) fail("rename " + from);
    } else if (verb == "syncdir") {
      Fd dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (dir.get() < 0 || ::fsync(dir.get()) != 0) fail("sync the folder");
    } else if (!verb.empty()) {
      std::fprintf(stderr, "io_floor: unknown plan line: %s\n", line.c_str());
      return 2;
    }
  }
  return 0;
}
