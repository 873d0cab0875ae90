// io_floor: the least I/O that a run of confmerge's behaviour needs, and
// nothing else.
//
//   io_floor PLAN          (run in the folder the plan was recorded for)
//
// Carries out a plan written by record_plan: takes hold of the folder where
// the run did; for each file, in the run's order, opens it (or creates it
// afresh), reads the input bytes the plan names in 1 MiB blocks, writes the
// bytes that changed, gives the file its length, commits it where the run
// had to, and closes it; erases and renames as the run did and commits the
// folder after a rename; keeps the least backups the behaviour needs in a
// state folder ($XDG_STATE_HOME, cleared by the runner before each run):
// each copy and the record written and committed, the state folder
// committed once for them, and the record committed once more after the
// last output is replaced. Nothing is read that the run wrote itself, and
// nothing is written twice: what a table the merge rewrites costs is what
// changed in it. No table logic: the bytes written are filler.
//
// Plain C calls only (no iostreams, no C++ library at run time), so the
// floor's own start and parsing cost next to nothing. The whole-run
// benchmark measures the program against this.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBlock = 1 << 20;
char g_filler[kBlock];

[[noreturn]] void fail(const char* what, const char* name) {
  std::fprintf(stderr, "io_floor: %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

void read_bytes(int fd, std::uint64_t n, const char* name) {
  for (std::uint64_t off = 0; off < n;) {
    const ssize_t got = ::pread(fd, g_filler, kBlock, static_cast<off_t>(off));
    if (got < 0) fail("read", name);
    if (got == 0) break;
    off += static_cast<std::uint64_t>(got);
  }
}

void write_bytes(int fd, std::uint64_t n, const char* name) {
  for (std::uint64_t off = 0; off < n;) {
    const std::size_t chunk = n - off < kBlock ? static_cast<std::size_t>(n - off) : kBlock;
    const ssize_t put = ::pwrite(fd, g_filler, chunk, static_cast<off_t>(off));
    if (put <= 0) fail("write", name);
    off += static_cast<std::uint64_t>(put);
  }
}

// One "file" line of the plan.
void file_step(const char* name, int created, std::uint64_t read, std::uint64_t write,
               std::uint64_t length, int synced) {
  if (created) ::unlink(name);  // a work file is always made afresh
  const int flags = created ? (O_RDWR | O_CREAT | O_EXCL) : (write > 0 || synced ? O_RDWR : O_RDONLY);
  const int fd = ::open(name, flags | O_CLOEXEC, 0600);
  if (fd < 0) fail("open", name);
  read_bytes(fd, read, name);
  write_bytes(fd, write, name);
  // The run's length at close: a created file has it already; a reopened
  // table may have been cut (PACK) or grown.
  if (!created) {
    struct stat st;
    if (::fstat(fd, &st) != 0) fail("stat", name);
    if (static_cast<std::uint64_t>(st.st_size) != length && ::ftruncate(fd, static_cast<off_t>(length)) != 0)
      fail("truncate", name);
  }
  if (synced && ::fdatasync(fd) != 0) fail("sync", name);
  ::close(fd);
}

// The floor's state folder, made (0700, with its parents) the first time.
const char* state_folder() {
  static char state[256];
  if (state[0] != 0) return state;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg == nullptr || xdg[0] != '/') {
    std::fprintf(stderr, "io_floor: XDG_STATE_HOME is not an absolute path\n");
    std::exit(1);
  }
  std::snprintf(state, sizeof state, "%s/confmerge/floor", xdg);
  // A folder made anew is committed to its parent: the record must be
  // found after a crash.
  char* parent_end = nullptr;
  for (char* p = state + 1;; ++p) {
    if (*p != '/' && *p != 0) continue;
    const char c = *p;
    *p = 0;
    if (::mkdir(state, 0700) == 0 && parent_end != nullptr) {
      *parent_end = 0;
      const int dir = ::open(state, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0 || ::fsync(dir) != 0) fail("sync", state);
      ::close(dir);
      *parent_end = '/';
    } else if (errno != EEXIST && ::access(state, F_OK) != 0) {
      fail("mkdir", state);
    }
    *p = c;
    parent_end = p;
    if (c == 0) break;
  }
  return state;
}

// A "copy" line (a new file of `length` bytes) or a "record" line (the
// record written, then added to): written in the state folder and
// committed.
void state_file_step(const char* name, std::uint64_t length, bool append) {
  char path[1024];  // the folder (256) and a plan name (512) always fit
  std::snprintf(path, sizeof path, "%s/%s", state_folder(), name);
  const int flags = append ? (O_WRONLY | O_CREAT | O_APPEND) : (O_WRONLY | O_CREAT | O_TRUNC);
  const int fd = ::open(path, flags | O_CLOEXEC, 0600);
  if (fd < 0) fail("open", path);
  write_bytes(fd, length, path);
  if (::fdatasync(fd) != 0) fail("sync", path);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PLAN\n", argv[0]);
    return 2;
  }
  std::FILE* plan = std::fopen(argv[1], "r");
  if (!plan) fail("open", argv[1]);
  std::memset(g_filler, ' ', sizeof g_filler);

  int folder_lock = -1;  // held to the end, as the run holds its folder
  char line[1024], a[512], b[512];
  while (std::fgets(line, sizeof line, plan)) {
    int created = 0, synced = 0;
    std::uint64_t read = 0, write = 0, length = 0;
    if (std::sscanf(line, "file %511s %d %" SCNu64 " %" SCNu64 " %" SCNu64 " %d", a, &created, &read,
                    &write, &length, &synced) == 6) {
      file_step(a, created, read, write, length, synced);
    } else if (std::sscanf(line, "copy %511s %" SCNu64, a, &length) == 2) {
      state_file_step(a, length, /*append=*/false);
    } else if (std::sscanf(line, "record %" SCNu64, &length) == 1) {
      state_file_step("record", length, /*append=*/true);
    } else if (std::strncmp(line, "syncstate", 9) == 0) {
      const int dir = ::open(state_folder(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0 || ::fsync(dir) != 0) fail("sync", state_folder());
      ::close(dir);
    } else if (std::sscanf(line, "rename %511s %511s", a, b) == 2) {
      if (::rename(a, b) != 0) fail("rename", a);
    } else if (std::sscanf(line, "erase %511s", a) == 1) {
      ::unlink(a);
    } else if (std::strncmp(line, "syncdir", 7) == 0) {
      const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0 || ::fsync(dir) != 0) fail("sync", "the folder");
      ::close(dir);
    } else if (std::strncmp(line, "lock", 4) == 0) {
      folder_lock = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder_lock < 0 || ::flock(folder_lock, LOCK_EX | LOCK_NB) != 0) fail("lock", "the folder");
    } else if (line[0] != '\n') {
      std::fprintf(stderr, "io_floor: unknown plan line: %s", line);
      return 2;
    }
  }
  std::fclose(plan);
  if (folder_lock >= 0) ::close(folder_lock);
  return 0;
}
