#include "platform/posix_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/console_keys.h"
#include "platform/held_files.h"
#include "platform/names.h"

// Every call works relative to one descriptor of the tool's folder (the *at
// calls), so the folder is pinned when the Env is made and no call depends
// on the process's current directory.

namespace confmerge::platform {

namespace {

// The signal that asked the run to end (0: none). Set by the handler that
// catch_interrupts() installs; read by PosixEnv::interrupted().
volatile sig_atomic_t g_interrupted = 0;

extern "C" void note_interrupt(int signal) { g_interrupted = signal; }

// The standard descriptors (0 to 2) that were closed when the program
// started and now hold /dev/null.
bool g_closed_at_start[3] = {false, false, false};

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

Fd open_at(int dir, const std::string& name, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::openat(dir, name.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return Fd(fd);
  }
}

// Takes a non-blocking flock; 0 or the errno value (kLockConflict when
// another holder has it).
int lock_now(int fd, int op) {
  for (;;) {
    if (::flock(fd, op | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? kLockConflict : errno;
  }
}

// `flags` are those the file was opened with: F_SETFL changes only the
// status flags among them (O_NONBLOCK here), so no read of them is needed.
int clear_nonblock(int fd, int flags) {
  return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0 ? errno : 0;
}

// The file-system rights of the user who owns an Env's folder, taken around
// each call of that Env when the runner is another user who may act as
// any (root): setfsuid and setfsgid, and the owner's supplementary groups.
// The process's own user and group ids never change, so whatever else the
// program does (the state folder's calls, the console) keeps the runner's
// rights, and a failure half way cannot leave the process another user.
class ActingUser {
 public:
  ActingUser(uid_t uid, gid_t gid) : uid_(uid), gid_(gid) {
    own_groups_.resize(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    own_groups_.resize(static_cast<std::size_t>(
        std::max(::getgroups(static_cast<int>(own_groups_.size()), own_groups_.data()), 0)));
    // The owner's groups as the password and group databases give them;
    // a user they do not know has the folder's group alone.
    groups_.assign(1, gid);
    std::vector<char> text(16 * 1024);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) == 0 && found != nullptr) {
      int n = 64;
      groups_.resize(static_cast<std::size_t>(n));
      if (::getgrouplist(found->pw_name, gid, groups_.data(), &n) < 0) {
        groups_.resize(static_cast<std::size_t>(n));
        ::getgrouplist(found->pw_name, gid, groups_.data(), &n);
      }
      groups_.resize(static_cast<std::size_t>(std::max(n, 1)));
    }
  }

  // Takes the owner's rights (a call within a call keeps them); false when
  // the system refused them: the call must then not be made.
  bool take() {
    if (depth_++ > 0) return taken_;
    taken_ = ::setgroups(groups_.size(), groups_.data()) == 0;
    ::setfsgid(gid_);
    taken_ = taken_ && static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == gid_;
    ::setfsuid(uid_);
    taken_ = taken_ && static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == uid_;
    return taken_;
  }
  void give_back() {
    if (--depth_ > 0) return;
    ::setfsuid(::geteuid());
    ::setfsgid(::getegid());
    ::setgroups(own_groups_.size(), own_groups_.data());
  }

 private:
  uid_t uid_;
  gid_t gid_;
  std::vector<gid_t> groups_;
  std::vector<gid_t> own_groups_;
  int depth_ = 0;
  bool taken_ = false;
};

// Holds the folder owner's rights for one call, when the Env acts as it.
class AsOwner {
 public:
  explicit AsOwner(ActingUser* acting) : acting_(acting), ok_(acting == nullptr || acting->take()) {}
  ~AsOwner() {
    if (acting_ != nullptr) acting_->give_back();
  }
  AsOwner(const AsOwner&) = delete;
  AsOwner& operator=(const AsOwner&) = delete;
  // False when the rights could not be taken (EPERM for the call).
  bool ok() const { return ok_; }

 private:
  ActingUser* acting_;
  bool ok_;
};

Status status_of(const struct stat& st) {
  Status out;
  out.kind = S_ISREG(st.st_mode)   ? EntryKind::File
             : S_ISDIR(st.st_mode) ? EntryKind::Folder
             : S_ISLNK(st.st_mode) ? EntryKind::Link
                                   : EntryKind::Other;
  out.mode = static_cast<unsigned>(st.st_mode & 07777);
  out.owner = static_cast<unsigned>(st.st_uid);
  out.group = static_cast<unsigned>(st.st_gid);
  out.runners = st.st_uid == ::geteuid();
  return out;
}

class PosixFile final : public File {
 public:
  PosixFile(Fd fd, HeldFile hold, std::shared_ptr<ActingUser> acting)
      : hold_(std::move(hold)), fd_(std::move(fd)), acting_(std::move(acting)) {}

  IoResult read_at(std::uint64_t offset, void* buf, std::size_t n) override {
    IoResult r;
    auto* p = static_cast<char*>(buf);
    while (r.bytes < n) {
      ssize_t got = ::pread(fd_.get(), p + r.bytes, n - r.bytes,
                            static_cast<off_t>(offset + r.bytes));
      if (got > 0) {
        r.bytes += static_cast<std::size_t>(got);
      } else if (got == 0) {
        break;  // end of file
      } else if (errno != EINTR) {
        r.error = errno;
        break;
      }
    }
    return r;
  }

  IoResult write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    IoResult r;
    const auto* p = static_cast<const char*>(buf);
    while (r.bytes < n) {
      ssize_t put = ::pwrite(fd_.get(), p + r.bytes, n - r.bytes,
                             static_cast<off_t>(offset + r.bytes));
      if (put > 0) {
        r.bytes += static_cast<std::size_t>(put);
      } else if (put == 0) {
        break;  // the platform gave up without naming a cause
      } else if (errno != EINTR) {
        r.error = errno;
        break;
      }
    }
    return r;
  }

  std::int64_t length(int* error) override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) {
      *error = errno;
      return -1;
    }
    *error = 0;
    return static_cast<std::int64_t>(st.st_size);
  }

  int truncate(std::uint64_t len) override {
    for (;;) {
      if (::ftruncate(fd_.get(), static_cast<off_t>(len)) == 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

  int sync() override { return ::fdatasync(fd_.get()) == 0 ? 0 : errno; }

  void start_writeback(std::uint64_t offset, std::uint64_t n) override {
    ::sync_file_range(fd_.get(), static_cast<off_t>(offset), static_cast<off_t>(n),
                      SYNC_FILE_RANGE_WRITE);
  }

  // Between two files of this platform the kernel moves the bytes itself
  // (copy_file_range: from page cache to page cache, or shared extents
  // where the file system can): nothing passes through the program. Where
  // it stops, for the end of the file or for any refusal, the copy through
  // reads and writes carries on from there: it confirms the end, finishes a
  // copy the kernel would not make (another file system, a file it cannot
  // map) and names the failure and its side.
  IoResult copy_to(File& to, std::uint64_t offset, bool* read_failed) override {
    std::uint64_t moved = 0;
    if (auto* out = dynamic_cast<PosixFile*>(&to)) {
      constexpr std::size_t kStep = std::size_t{1} << 30;
      for (;;) {
        loff_t from = static_cast<loff_t>(offset + moved);
        loff_t at = from;
        const ssize_t n = ::copy_file_range(fd_.get(), &from, out->fd_.get(), &at, kStep, 0);
        if (n > 0) {
          moved += static_cast<std::uint64_t>(n);
        } else if (n == 0 || errno != EINTR) {
          break;
        }
      }
      // The end the kernel saw, confirmed with a byte's read.
      char byte;
      if (::pread(fd_.get(), &byte, 1, static_cast<off_t>(offset + moved)) == 0) {
        *read_failed = false;
        return IoResult{static_cast<std::size_t>(moved), 0};
      }
    }
    IoResult rest = File::copy_to(to, offset + moved, read_failed);
    rest.bytes += static_cast<std::size_t>(moved);
    return rest;
  }

  int status(Status* out) override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return errno;
    *out = status_of(st);
    return 0;
  }

  int set_mode(unsigned mode) override {
    // Only the file's owner may: the folder's owner, for an Env acting as it.
    AsOwner as(acting_.get());
    if (!as.ok()) return EPERM;
    return ::fchmod(fd_.get(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
  }

 private:
  // Declared first so it is released last: the table entry outlives the
  // descriptor (and its flock).
  HeldFile hold_;
  Fd fd_;
  std::shared_ptr<ActingUser> acting_;  // the Env's: null when it acts as the runner
};

// Enters an opened file in the held table and takes its flock; nullptr
// with *error set when either is refused.
std::unique_ptr<File> hold_file(Fd fd, const struct stat& st, HoldMode mode,
                                std::shared_ptr<ActingUser> acting, int* error) {
  HeldFile hold;
  if (!HeldFile::acquire(st.st_dev, st.st_ino, mode, &hold)) {
    *error = kLockConflict;
    return nullptr;
  }
  if (int e = lock_now(fd.get(), mode == HoldMode::Exclusive ? LOCK_EX : LOCK_SH)) {
    *error = e;
    return nullptr;
  }
  *error = 0;
  return std::make_unique<PosixFile>(std::move(fd), std::move(hold), std::move(acting));
}

// True for a file with no write permission bit: the environment's read-only
// attribute, which holds for every user, root included.
bool read_only(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Opens an existing entry and makes sure it is a plain file: a fifo must not
// block the open (O_NONBLOCK, cleared afterwards), a folder is EISDIR, any
// other kind EACCES. Opened for writing, a read-only file is EACCES too
// (root could open it otherwise). *st is what the open file is.
Fd open_regular(int dir, const std::string& name, int flags, struct stat* st_out, int* error) {
  Fd fd = open_at(dir, name, flags | O_NONBLOCK | O_CLOEXEC);
  if (!fd) {
    *error = errno;
    return fd;
  }
  struct stat& st = *st_out;
  if (::fstat(fd.get(), &st) != 0) {
    *error = errno;
    return Fd();
  }
  if (!S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    return Fd();
  }
  if ((flags & O_ACCMODE) != O_RDONLY && read_only(st)) {
    *error = EACCES;
    return Fd();
  }
  if ((*error = clear_nonblock(fd.get(), flags | O_NONBLOCK)) != 0) return Fd();
  return fd;
}

// The run's flock on a descriptor of its folder that the lock owns: closing
// it releases the lock, whether or not the Env is still there, and a second
// lock (from any Env, in any process) conflicts with it.
class PosixFolderLock final : public FolderLock {
 public:
  explicit PosixFolderLock(Fd dir) : dir_(std::move(dir)) {}

 private:
  Fd dir_;
};

// The permission bits a new file gets from the process's umask.
mode_t default_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The user the file system checks this process as (setfsuid with an id
// that cannot be set changes nothing and tells the current one).
uid_t file_system_uid() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }
gid_t file_system_gid() { return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))); }

// Whether the process has the capability now (root's file-system
// capabilities go while it acts as another user).
bool capable(int capability) {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return ((data[capability / 32].effective >> (capability % 32)) & 1u) != 0;
}

bool in_my_groups(gid_t gid) {
  if (gid == file_system_gid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// An entry about to be removed or replaced, held while that happens.
struct Claim {
  bool exists = false;  // something stands under the name
  struct stat st {};    // what, not followed
  Fd old;               // a plain file, locked
  HeldFile hold;
};

class PosixEnv final : public Env {
 public:
  PosixEnv(const std::string& folder, Rights rights)
      : folder_(folder), rights_(rights), new_file_mode_(default_file_mode()) {
    open_folder();
  }

  std::unique_ptr<File> create_exclusive(std::string_view name, int* error) override {
    AsOwner as(acting_.get());
    if (!allowed(as, error)) return nullptr;
    struct stat st;
    Fd fd = create_fresh(name, &st, error);
    if (!fd) return nullptr;
    return hold_file(std::move(fd), st, HoldMode::Exclusive, acting_, error);
  }

  std::unique_ptr<File> create_beside(std::string_view target, std::string_view name,
                                      int* error) override {
    AsOwner as(acting_.get());
    if (!allowed(as, error)) return nullptr;
    if (!ready(error)) return nullptr;
    // What the new file must carry, taken before it exists: the target's
    // owner, group and mode, or those of a new file of the user's.
    struct stat st;
    bool replaces = false;
    if ((*error = beside_target(resolve(target), &st, &replaces)) != 0) return nullptr;
    struct stat mine;
    Fd fd = create_fresh(name, &mine, error);
    if (!fd) return nullptr;
    // Set on the descriptor before a byte is written: the file is never
    // open to more users than the one it replaces.
    int e = 0;
    if (replaces) {
      if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
                 ::fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
        e = errno;
      } else if (::fchmod(fd.get(), st.st_mode & 07777) != 0) {
        e = errno;
      }
    } else if (::fchmod(fd.get(), new_file_mode_ & private_mask_) != 0) {
      e = errno;
    }
    if (e != 0) {
      remove_entry(resolve(name));
      *error = e;
      return nullptr;
    }
    return hold_file(std::move(fd), mine, HoldMode::Exclusive, acting_, error);
  }

 private:
  // A new, empty file of that name, 0600, after removing an old entry that
  // may go (see Env::create_exclusive). *created is what the new file is.
  Fd create_fresh(std::string_view name, struct stat* created, int* error) {
    if (!ready(error)) return Fd();
    std::string real = resolve(name);  // a replaced file keeps its spelling
    // An existing entry goes first, once it may.
    Claim old;
    if ((*error = claim_for_create(real, &old)) != 0) return Fd();
    if (old.exists && !remove_entry(real) && errno != ENOENT) {
      *error = errno;
      return Fd();
    }
    // Readable by the owner only: a work file holds the user's lines.
    Fd fd = open_at(dir_.get(), real, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (!fd) {
      *error = errno;
      if (names_ && *error == EEXIST) names_->added(real);  // made meanwhile
      return fd;
    }
    if (names_) names_->added(real);
    if (::fstat(fd.get(), created) != 0) {
      *error = errno;
      remove_entry(real);
      return Fd();
    }
    // Remembered so that reading it back does not count as reading an input.
    created_.emplace(created->st_dev, created->st_ino);
    return fd;
  }

  // The checks on what stands under `real` before a new file takes its
  // place: a folder stays (EISDIR); a plain file is locked (and stays
  // locked while *claim lives), so one another process holds is left
  // alone, and one that is read-only is not replaced (the environment's
  // attribute, whoever runs the tool); a symbolic link (or fifo, socket)
  // goes without being followed or opened. 0 or the errno value.
  int claim_for_create(const std::string& real, Claim* claim) const {
    if (::fstatat(dir_.get(), real.c_str(), &claim->st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    claim->exists = true;
    if (S_ISDIR(claim->st.st_mode)) return EISDIR;
    if (!S_ISREG(claim->st.st_mode)) return 0;
    if (read_only(claim->st)) return EACCES;
    claim->old = open_at(dir_.get(), real, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!claim->old) return errno != ENOENT ? errno : 0;
    struct stat st;
    if (::fstat(claim->old.get(), &st) != 0) return errno;
    if (!HeldFile::acquire(st.st_dev, st.st_ino, HoldMode::Exclusive, &claim->hold))
      return kLockConflict;
    return lock_now(claim->old.get(), LOCK_EX);
  }

  // The checks on the target of create_beside: *replaces when it is an
  // existing plain file, whose owner, group and mode (*st) the new file
  // takes. A read-only one will not be replaced, and a copy of its mode
  // would make a file this run could not erase either (EACCES).
  int beside_target(const std::string& real_target, struct stat* st, bool* replaces) const {
    *replaces = ::fstatat(dir_.get(), real_target.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st->st_mode);
    return *replaces && read_only(*st) ? EACCES : 0;
  }

  // The checks on the target of a rename: a plain file held by another
  // process is not replaced (its lock is taken into *held for the moment
  // of the rename; one this process holds is the caller's own business),
  // nor is a read-only one, whoever runs the tool. *st is what stands
  // there, when *exists.
  int claim_rename_target(const std::string& dst, Fd* held, struct stat* st, bool* exists) const {
    *exists = ::fstatat(dir_.get(), dst.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!*exists || !S_ISREG(st->st_mode)) return 0;
    if (read_only(*st)) return EACCES;
    if (HeldFile::is_held(st->st_dev, st->st_ino)) return 0;
    *held = open_at(dir_.get(), dst, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    return *held ? lock_now(held->get(), LOCK_EX) : 0;
  }

  // The checks before a file is erased: only a plain file goes (open
  // without following a link), and only when nobody holds it (its lock is
  // taken into *fd and kept until the entry is gone) and it is not
  // read-only. *st is the file.
  int claim_for_erase(const std::string& real, Fd* fd, struct stat* st) const {
    int error = 0;
    *fd = open_regular(dir_.get(), real, O_RDONLY | O_NOFOLLOW, st, &error);
    if (!*fd) return error;
    if (HeldFile::is_held(st->st_dev, st->st_ino)) return kLockConflict;
    if (read_only(*st)) return EACCES;
    return lock_now(fd->get(), LOCK_EX);
  }

  // Whether this user may add, remove or replace an entry of the folder
  // (`entry`, when one stands there): the folder writable and searchable
  // (EACCES, or EROFS on a read-only file system) and, in a folder with
  // the sticky bit, the entry or the folder this user's (EPERM).
  int may_change_entry(const struct stat* entry) const {
    if (::faccessat(dir_.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
    struct stat folder;
    if (::fstat(dir_.get(), &folder) != 0) return errno;
    const uid_t me = file_system_uid();
    if (entry != nullptr && (folder.st_mode & S_ISVTX) != 0 && entry->st_uid != me &&
        folder.st_uid != me && !capable(CAP_FOWNER))
      return EPERM;
    return 0;
  }

  // Whether a file this user makes in the folder could be given the owner
  // `uid` and group `gid` (fchown): another owner takes the capability to
  // change owners, another group that too unless it is one of the user's.
  int may_give(uid_t uid, gid_t gid) const {
    struct stat folder;
    if (::fstat(dir_.get(), &folder) != 0) return errno;
    const uid_t my_uid = file_system_uid();
    // A new file's group: the folder's when the folder says so (set-group-ID).
    const gid_t my_gid = (folder.st_mode & S_ISGID) != 0 ? folder.st_gid : file_system_gid();
    if (uid == my_uid && gid == my_gid) return 0;
    if (capable(CAP_CHOWN)) return 0;
    if (uid != my_uid || !in_my_groups(gid)) return EPERM;
    return 0;
  }

 public:
  int could_create(std::string_view name) override {
    int error = 0;
    AsOwner as(acting_.get());
    if (!allowed(as, &error) || !ready(&error)) return error;
    Claim old;
    if (int e = claim_for_create(resolve(name), &old)) return e;
    return may_change_entry(old.exists ? &old.st : nullptr);
  }

  int could_create_beside(std::string_view target, std::string_view name) override {
    int error = 0;
    AsOwner as(acting_.get());
    if (!allowed(as, &error) || !ready(&error)) return error;
    struct stat st;
    bool replaces = false;
    if (int e = beside_target(resolve(target), &st, &replaces)) return e;
    if (int e = could_create(name)) return e;
    return replaces ? may_give(st.st_uid, st.st_gid) : 0;
  }

  int could_rename_over(std::string_view to) override {
    int error = 0;
    AsOwner as(acting_.get());
    if (!allowed(as, &error) || !ready(&error)) return error;
    Fd held;
    struct stat st;
    bool exists = false;
    if (int e = claim_rename_target(resolve(to), &held, &st, &exists)) return e;
    // A plain file does not take a folder's place.
    if (exists && S_ISDIR(st.st_mode)) return EISDIR;
    return may_change_entry(exists ? &st : nullptr);
  }

  int could_erase(std::string_view name) override {
    int error = 0;
    AsOwner as(acting_.get());
    if (!allowed(as, &error) || !ready(&error)) return error;
    Fd fd;
    struct stat st;
    if (int e = claim_for_erase(resolve(name), &fd, &st)) return e;
    return may_change_entry(&st);
  }

  std::unique_ptr<File> open_exclusive(std::string_view name, int* error) override {
    AsOwner as(acting_.get());
    if (!allowed(as, error) || !ready(error)) return nullptr;
    // Never through a symbolic link: the file itself is written.
    struct stat st;
    Fd fd = open_regular(dir_.get(), resolve(name), O_RDWR | O_NOFOLLOW, &st, error);
    if (!fd) return nullptr;
    return hold_file(std::move(fd), st, HoldMode::Exclusive, acting_, error);
  }

  std::unique_ptr<File> open_shared(std::string_view name, int* error) override {
    AsOwner as(acting_.get());
    if (!allowed(as, error) || !ready(error)) return nullptr;
    // Reading may follow a link: the user's own file may be one.
    struct stat st;
    Fd fd = open_regular(dir_.get(), resolve(name), O_RDONLY, &st, error);
    if (!fd) return nullptr;
    std::unique_ptr<File> file = hold_file(std::move(fd), st, HoldMode::Shared, acting_, error);
    // A new output is never more open than the most private input read. The
    // run's own work files (0600) are no input of the user's.
    if (file && created_.count({st.st_dev, st.st_ino}) == 0)
      private_mask_ &= static_cast<mode_t>((st.st_mode & 0077) | 0700);
    return file;
  }

  bool erase(std::string_view name) override {
    int error = 0;
    AsOwner as(acting_.get());
    if (!allowed(as, &error) || !ready(&error)) return false;
    std::string real = resolve(name);
    Fd fd;
    struct stat st;
    if (claim_for_erase(real, &fd, &st) != 0) return false;  // kept
    return remove_entry(real);
  }

  int rename_over(std::string_view from, std::string_view to) override {
    int error = 0;
    AsOwner as(acting_.get());
    if (!allowed(as, &error) || !ready(&error)) return error;
    std::string src = resolve(from);
    std::string dst = resolve(to);  // an existing target keeps its spelling
    Fd held;
    struct stat st;
    bool exists = false;
    if (int e = claim_rename_target(dst, &held, &st, &exists)) return e;
    if (::renameat(dir_.get(), src.c_str(), dir_.get(), dst.c_str()) != 0) {
      const int e = errno;
      names_.reset();  // what stands under either name is not known now
      return e;
    }
    if (names_) {
      names_->removed(src);
      names_->added(dst);
    }
    return 0;
  }

  int sync_folder() override {
    int error = 0;
    if (!ready(&error)) return error;
    return ::fsync(dir_.get()) == 0 ? 0 : errno;
  }

  bool find_first(std::string_view pattern, Admit admit, FoundEntry* found, int* error) override {
    AsOwner as(acting_.get());
    if (!allowed(as, error) || !ready(error)) return false;
    std::vector<std::string> names;
    if ((*error = list_entries(&names)) != 0) return false;
    names_.emplace(names);
    std::sort(names.begin(), names.end());
    for (auto& name : names) {
      if (!pattern_matches(pattern, name)) continue;
      // Classified by what the entry leads to, so a link to a plain file
      // counts as a file (the user's own file may be a link); a dangling
      // link is neither a file nor a folder.
      struct stat st;
      bool ok = ::fstatat(dir_.get(), name.c_str(), &st, 0) == 0;
      found->regular = ok && S_ISREG(st.st_mode);
      found->folder = ok && S_ISDIR(st.st_mode);
      found->hidden = name[0] == '.';
      found->system = false;
      if (admit == Admit::FilesOnly && !(found->regular && !found->hidden)) continue;
      found->name = std::move(name);
      return true;
    }
    return false;
  }

  std::unique_ptr<FolderLock> lock_folder(int* error) override {
    AsOwner as(acting_.get());
    if (!allowed(as, error) || !ready(error)) return nullptr;
    Fd own = open_at(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!own) {
      *error = errno;
      return nullptr;
    }
    if ((*error = lock_now(own.get(), LOCK_EX)) != 0) return nullptr;
    return std::make_unique<PosixFolderLock>(std::move(own));
  }

  int create_folder() override {
    if (dir_) return 0;
    if (folder_.empty()) return ENOENT;
    AsOwner as(acting_.get());
    if (!as.ok()) return EPERM;
    // Each missing folder from the top down, committed in the one above it,
    // so that a folder whose files were committed cannot vanish with them.
    for (std::size_t end = folder_.find('/', 1);; end = folder_.find('/', end + 1)) {
      const std::string part = folder_.substr(0, end);
      if (::mkdir(part.c_str(), 0700) == 0) {
        const std::size_t slash = part.find_last_of('/');
        const std::string above = slash == std::string::npos ? "." : slash == 0 ? "/" : part.substr(0, slash);
        Fd up = open_at(AT_FDCWD, above, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!up) return errno;
        if (::fsync(up.get()) != 0) return errno;
      } else if (errno != EEXIST) {
        return errno;
      }
      if (end == std::string::npos) break;
    }
    open_folder();
    return dir_error_;
  }

  int folder_status(Status* out) override {
    int error = 0;
    if (!ready(&error)) return error;
    struct stat st;
    if (::fstat(dir_.get(), &st) != 0) return errno;
    *out = status_of(st);
    return 0;
  }

  int folder_identity(FolderIdentity* out) override {
    int error = 0;
    if (!ready(&error)) return error;
    struct statx stx {};
    if (::statx(dir_.get(), "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &stx) != 0) return errno;
    *out = FolderIdentity{};
    out->device = ::makedev(stx.stx_dev_major, stx.stx_dev_minor);
    out->inode = stx.stx_ino;
    out->birth_known = (stx.stx_mask & STATX_BTIME) != 0;
    if (out->birth_known) {
      out->birth_seconds = stx.stx_btime.tv_sec;
      out->birth_nanoseconds = stx.stx_btime.tv_nsec;
    }
    // Where the folder is now, even after a rename since the Env was made;
    // without /proc, where it was given.
    const std::string link = "/proc/self/fd/" + std::to_string(dir_.get());
    char where[PATH_MAX + 1];
    const ssize_t n = ::readlink(link.c_str(), where, PATH_MAX);
    if (n > 0 && where[0] == '/') {
      out->real_path.assign(where, static_cast<std::size_t>(n));
      return 0;
    }
    char* real = ::realpath(folder_.c_str(), nullptr);
    if (real == nullptr) return errno;
    out->real_path = real;
    std::free(real);
    return 0;
  }

  int list(std::vector<std::string>* names) override {
    int error = 0;
    AsOwner as(acting_.get());
    if (!allowed(as, &error) || !ready(&error)) return error;
    names->clear();
    if (const int e = list_entries(names)) return e;
    names_.emplace(*names);
    return 0;
  }

  int read_link(std::string_view name, std::string* target) override {
    int error = 0;
    AsOwner as(acting_.get());
    if (!allowed(as, &error) || !ready(&error)) return error;
    const std::string real = resolve(name);
    std::string buffer(256, '\0');
    for (;;) {
      const ssize_t n = ::readlinkat(dir_.get(), real.c_str(), buffer.data(), buffer.size());
      if (n < 0) return errno;
      if (static_cast<std::size_t>(n) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n));
        *target = std::move(buffer);
        return 0;
      }
      buffer.resize(buffer.size() * 2);  // it may have been cut: read again
    }
  }

  int make_link(std::string_view target, std::string_view name) override {
    int error = 0;
    AsOwner as(acting_.get());
    if (!allowed(as, &error) || !ready(&error)) return error;
    const std::string link(target);
    const std::string real = resolve(name);
    if (::symlinkat(link.c_str(), dir_.get(), real.c_str()) != 0) return errno;
    if (names_) names_->added(real);
    return 0;
  }

  Date today() override {
    std::time_t now = std::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  int write_error(std::string_view bytes) override { return write_all(STDERR_FILENO, bytes); }
  int write_output(std::string_view bytes) override { return write_all(STDOUT_FILENO, bytes); }
  int interrupted() override { return g_interrupted; }

  int read_key() override { return read_console_key(&g_interrupted); }
  bool key_follows(int wait_ms) override { return console_key_follows(wait_ms, &g_interrupted); }
  void discard_typeahead() override { discard_console_typeahead(); }
  bool keys_typed() override { return ::isatty(STDIN_FILENO) != 0; }

  bool has_terminal() override { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

 private:
  bool ready(int* error) const {
    *error = dir_error_;
    return static_cast<bool>(dir_);
  }

  // A call made while the owner's rights could not be taken fails EPERM.
  static bool allowed(const AsOwner& as, int* error) {
    if (as.ok()) return true;
    *error = EPERM;
    return false;
  }

  // Opens the folder, and decides whose rights its calls are made with.
  void open_folder() {
    names_.reset();
    dir_ = open_at(AT_FDCWD, folder_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    dir_error_ = dir_ ? 0 : errno;
    struct stat st;
    if (dir_ && rights_ == Rights::FolderOwner && ::geteuid() == 0 &&
        ::fstat(dir_.get(), &st) == 0 && st.st_uid != ::geteuid())
      acting_ = std::make_shared<ActingUser>(st.st_uid, st.st_gid);
  }

  // errno value of the write that failed, or 0. A stream that was closed
  // when the program started holds /dev/null now (open_standard_descriptors):
  // what is written to it is lost, which is the failure EBADF, as a write to
  // the closed stream would have been.
  static int write_all(int fd, std::string_view bytes) {
    if (g_closed_at_start[fd]) return EBADF;
    while (!bytes.empty()) {
      ssize_t put = ::write(fd, bytes.data(), bytes.size());
      if (put > 0)
        bytes.remove_prefix(static_cast<std::size_t>(put));
      else if (put < 0 && errno == EINTR)
        continue;
      else
        return put < 0 ? errno : EIO;
    }
    return 0;
  }

  // The folder's entries, without "." and ".."; errno value or 0. Read
  // with the kernel's own call, a buffer at a time: it refuses to list a
  // removed folder (ENOENT), which the C library's directory stream would
  // pass on as an empty listing.
  int list_entries(std::vector<std::string>* names) const {
    Fd fd = open_at(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!fd) return errno;
    alignas(struct dirent64) char buffer[32 * 1024];
    for (;;) {
      const ssize_t n = ::getdents64(fd.get(), buffer, sizeof buffer);
      if (n == 0) return 0;
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += e->d_reclen;
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        names->emplace_back(name);
      }
    }
  }

  // Removes the entry `real`; false with errno set when it stays.
  bool remove_entry(const std::string& real) {
    if (::unlinkat(dir_.get(), real.c_str(), 0) != 0) {
      const int e = errno;
      if (e == ENOENT && names_) names_->removed(real);
      errno = e;
      return false;
    }
    if (names_) names_->removed(real);
    return true;
  }

  // Each name is resolved once per run: the entry read under a name is the
  // entry later replaced under any spelling of it.
  std::string resolve(std::string_view name) {
    const std::string key = fold_case(name);
    if (auto it = resolved_.find(key); it != resolved_.end()) return it->second;
    // An entry spelled exactly as asked is the answer: one lookup then
    // serves instead of reading the whole folder.
    std::string exact(name);
    struct stat st;
    if (!exact.empty() && exact.find('/') == std::string::npos &&
        ::fstatat(dir_.get(), exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      resolved_.emplace(key, exact);
      return exact;
    }
    // The folder is read at the first such name; later ones are looked up
    // in what it held then and the entries this Env has changed since. A
    // folder that cannot be read gives no entries: names are then taken as
    // given.
    if (!names_) {
      std::vector<std::string> names;
      if (list_entries(&names) != 0) return exact;
      names_.emplace(names);
    }
    std::string real = names_->resolve(name);
    // Only an existing entry is remembered: a name made later gets the
    // spelling it is made with.
    if (real != name) resolved_.emplace(key, real);
    return real;
  }

  std::string folder_;
  Rights rights_;
  Fd dir_;
  int dir_error_ = 0;
  // The folder owner's rights, when the Env acts as that user; shared with
  // the files it opens (a file's mode is set as its owner).
  std::shared_ptr<ActingUser> acting_;
  mode_t new_file_mode_;
  mode_t private_mask_ = 07777;
  std::set<std::pair<dev_t, ino_t>> created_;  // files this Env made
  std::map<std::string, std::string> resolved_;
  // The folder's entries, once a name needed them (see resolve()).
  std::optional<FolderNames> names_;
};

}  // namespace

std::unique_ptr<Env> make_posix_env(const std::string& folder, Rights rights) {
  return std::make_unique<PosixEnv>(folder, rights);
}

void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    g_closed_at_start[fd] = true;
    // The lowest free number is `fd` itself: the ones below it are open.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) ::close(null);
  }
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

void catch_interrupts() {
  struct sigaction sa {};
  sa.sa_handler = note_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait for a key is cut short
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
}

}  // namespace confmerge::platform
