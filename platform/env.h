// The seam between confmerge and the operating system.
//
// Every file, folder, clock and console call of the program goes through
// `Env`: the environment's folder, the state folder where a run keeps what
// it replaced, and the console. (The few facts of the process itself, who
// the user is and where their folders are, come from user_places.h; its
// signals and standard descriptors are set up by posix_env.h.) The real
// implementation is `PosixEnv`
// (posix_env.h); `MemEnv` (mem_env.h) holds a folder in memory behind the
// same promises; `EnvWrapper` (env_wrapper.h) forwards every call, so that
// a layer changes or watches only the calls it cares about. The tests fail
// any chosen call through such a layer (tests/support/fault_env.h), so that
// every failure path can be driven from a unit test.
//
// Conventions shared by every implementation:
// - All names are relative to one folder (the Env's own) and are resolved
//   without regard to case: an entry of exactly that name; else the first,
//   in byte order, that equals it under ASCII case folding; else the name as
//   given (for creating). See names.h.
// - A failed call reports the errno value of what went wrong; dos_error()
//   turns it into the number the failure report shows.
// - No call throws; results say what happened.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace confmerge::platform {

// errno value used for "another process holds this file" (a lock conflict).
// dos_error() maps it to 32, the sharing violation.
inline constexpr int kLockConflict = EWOULDBLOCK;

// What read_key() gives when a signal (SIGINT, SIGTERM, SIGHUP) came while
// it waited; interrupted() then names the signal.
inline constexpr int kKeyInterrupted = -2;

// The outcome of one read or write: the bytes moved and the errno value of
// the failure that stopped it (0 when none did).
struct IoResult {
  std::size_t bytes = 0;
  int error = 0;
};

// The size a file written in order from its start is written in, at
// offsets that are multiples of it: the kernel caches a file's pages in
// runs as large as the size and alignment of a write allow, and writes of
// 64 KiB, or ones that start anywhere, cost it a seventh more time than
// these.
inline constexpr std::size_t kWriteBlock = std::size_t{256} << 10;

// What an entry of a folder is.
enum class EntryKind { Missing, File, Folder, Link, Other };

// The status of an open file or of an Env's own folder.
struct Status {
  EntryKind kind = EntryKind::Missing;
  unsigned mode = 0;     // the permission bits (07777)
  unsigned owner = 0;    // user and group numbers
  unsigned group = 0;
  bool runners = false;  // the owner is the user running the program
};

// What identifies an Env's folder through a rename on its file system: its
// device and inode, and its birth time where the file system keeps one (an
// inode number is given to a new folder once the old one is deleted; the
// pair with the birth time never is). `real_path` is where it is now.
struct FolderIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool birth_known = false;
  std::int64_t birth_seconds = 0;
  std::uint32_t birth_nanoseconds = 0;
  std::string real_path;  // absolute, without links
};

// An open file. Closing (the destructor) releases its lock.
class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to n bytes at offset; fewer only at the end of the file or on
  // an error.
  virtual IoResult read_at(std::uint64_t offset, void* buf, std::size_t n) = 0;
  // Writes n bytes at offset; fewer only on an error (or a short write the
  // platform gave up on, reported with error 0 when it named no cause).
  virtual IoResult write_at(std::uint64_t offset, const void* buf, std::size_t n) = 0;
  // The file's length in bytes, or -1 with *error set.
  virtual std::int64_t length(int* error) = 0;
  // Cuts or extends the file to len bytes; errno value or 0.
  virtual int truncate(std::uint64_t len) = 0;
  // Commits the file's data to the disk; errno value or 0.
  virtual int sync() = 0;
  // Starts writing the given range to the disk without waiting for it (a
  // hint: sync() still commits). Does nothing where the platform cannot.
  virtual void start_writeback(std::uint64_t offset, std::uint64_t n) {
    (void)offset;
    (void)n;
  }
  // Copies this file from `offset` to its end into `to`, each byte to the
  // same offset there. The bytes copied, and the errno value of the failure
  // that stopped the copy (0 when none did: the end was reached); a write
  // the platform gave up on without naming a cause counts as a full disk
  // (ENOSPC). *read_failed tells whether the failure was reading this file.
  // Here a block at a time through read_at and write_at; a platform may
  // move the bytes without passing them through the program.
  virtual IoResult copy_to(File& to, std::uint64_t offset, bool* read_failed);
  // The open file's kind, permission bits and owner; errno value or 0.
  virtual int status(Status* out) = 0;
  // Sets the open file's permission bits (07777); errno value or 0.
  virtual int set_mode(unsigned mode) = 0;
};

// The run's hold on its whole folder (one run per folder at a time);
// released when destroyed.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
};

// One entry found by Env::find_first.
struct FoundEntry {
  std::string name;
  bool regular = false;  // a plain file (not a folder, fifo, socket or device)
  bool folder = false;
  bool hidden = false;   // a dot-file
  bool system = false;   // never set on this platform
};

// The local calendar date.
struct Date {
  int year = 0;   // e.g. 2026
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

class Env {
 public:
  virtual ~Env() = default;

  // --- files --------------------------------------------------------------
  // Creates a new, empty work file for reading and writing, held
  // exclusively, readable by its owner only (0600). An existing entry of
  // that name is removed first, except a folder (EISDIR), a read-only file
  // (no write permission bit: EACCES, for every user) and a file another
  // process holds (the lock conflict). Never goes through a symbolic link.
  virtual std::unique_ptr<File> create_exclusive(std::string_view name, int* error) = 0;
  // Creates `name` as create_exclusive does, as the future replacement of
  // `target`: before it is returned (before any byte is written) the new
  // file gets the owner, group and permission bits of `target` when that is
  // an existing plain file; otherwise the permission bits a new file of the
  // user gets, never more open than the most private input read so far
  // (files the run made itself do not count). Fails (EPERM) when the owner
  // or group cannot be kept, and (EACCES) when `target` is read-only: it
  // would not be replaced. A failure leaves no file behind.
  virtual std::unique_ptr<File> create_beside(std::string_view target, std::string_view name,
                                              int* error) = 0;
  // Opens an existing file for reading and writing, held exclusively. A
  // read-only file (no write permission bit) is refused (EACCES), for every
  // user.
  virtual std::unique_ptr<File> open_exclusive(std::string_view name, int* error) = 0;
  // Opens an existing file for reading; others may read it too.
  virtual std::unique_ptr<File> open_shared(std::string_view name, int* error) = 0;
  // Deletes a file; false when it is missing, not a plain file, read-only
  // (no write permission bit), held by another process, or the platform
  // refuses.
  virtual bool erase(std::string_view name) = 0;
  // Renames `from` over `to` in one step; errno value or 0. An existing
  // plain file `to` keeps the name it has in the folder; one that is
  // read-only (EACCES) or held by another process (the lock conflict) is
  // not replaced. (Owner and permissions come from create_beside.)
  virtual int rename_over(std::string_view from, std::string_view to) = 0;
  // Commits the folder's entries (after a rename) to the disk; errno or 0.
  virtual int sync_folder() = 0;
  // The first entry, in byte order of names, that matches a DOS-style
  // pattern (* and ?, without regard to case) and that the search admits;
  // false when none does. A search for files, like the environment's own
  // file search, passes over folders, hidden and system entries and
  // anything that is not a plain file. A folder that cannot be listed is a
  // failure, not an absence: false with *error set (0 otherwise).
  enum class Admit { AnyEntry, FilesOnly };
  virtual bool find_first(std::string_view pattern, Admit admit, FoundEntry* found,
                          int* error) = 0;
  // Holds the whole folder for this run (flock on a descriptor of the
  // folder itself that the lock object owns: nothing is left in the
  // folder). nullptr with *error set (the lock conflict while any other
  // lock on the folder is held, from this Env or another, in any process).
  virtual std::unique_ptr<FolderLock> lock_folder(int* error) = 0;

  // --- checks -------------------------------------------------------------
  // Whether a call that changes the folder could be made, asked without
  // making it: the errno value the call would fail with, or 0. Each makes
  // the checks its call makes (the folder writable for this user, the
  // entry's kind, the read-only attribute, another process holding the
  // file, the owner and mode that could be kept) and leaves the folder as
  // it was. A preview asks before each change it keeps to itself.
  // As create_exclusive(name).
  virtual int could_create(std::string_view name) = 0;
  // As create_beside(target, name).
  virtual int could_create_beside(std::string_view target, std::string_view name) = 0;
  // As rename_over(from, to) for a plain file `from` that this run made in
  // the folder: what stands at `to`, and the folder.
  virtual int could_rename_over(std::string_view to) = 0;
  // As erase(name): 0 when it would be erased.
  virtual int could_erase(std::string_view name) = 0;

  // --- the folder itself ----------------------------------------------------
  // Makes the Env's folder, and each missing folder above it, readable and
  // writable by the user alone (0700), each committed in the folder above
  // it; an existing folder is taken as it is. From then on the Env works in
  // it. errno value or 0 (ENOTDIR when something else has the name).
  virtual int create_folder() = 0;
  // The status of the Env's folder; errno value or 0.
  virtual int folder_status(Status* out) = 0;
  // The identity of the Env's folder; errno value or 0.
  virtual int folder_identity(FolderIdentity* out) = 0;
  // Every entry's name, "." and ".." aside, in no particular order; errno
  // value or 0.
  virtual int list(std::vector<std::string>* names) = 0;

  // --- symbolic links ----------------------------------------------------------
  // What the symbolic link `name` points at; errno value or 0 (EINVAL when
  // the entry is no link, ENOENT when there is none).
  virtual int read_link(std::string_view name, std::string* target) = 0;
  // Makes the symbolic link `name` pointing at `target`; errno value or 0
  // (EEXIST when the name is taken).
  virtual int make_link(std::string_view target, std::string_view name) = 0;

  // --- clock --------------------------------------------------------------
  virtual Date today() = 0;

  // --- console ------------------------------------------------------------
  // Writes bytes to the standard error stream; errno value of a failure
  // (the stream was closed when the program started: EBADF), or 0.
  virtual int write_error(std::string_view bytes) = 0;
  // Writes bytes to the standard output stream; errno value or 0, as
  // write_error. A failed write is the run's failure: the caller says so.
  virtual int write_output(std::string_view bytes) = 0;
  // Reads one key press (one byte) from standard input; -1 when the input
  // has ended or cannot be read, kKeyInterrupted when a signal came. A
  // terminal is read a key at a time and left as it was found.
  virtual int read_key() = 0;
  // True when another byte of a key arrives on standard input within
  // `wait_ms` (a terminal sends the bytes of one key together; no limit
  // when negative), or when standard input is no terminal (its next read
  // then says what follows). False too when a signal cut the wait short:
  // interrupted() tells whether it asked the run to end.
  virtual bool key_follows(int wait_ms) {
    (void)wait_ms;
    return true;
  }
  // Drops what was typed on a terminal before a prompt, so that no key
  // pressed earlier answers it. Does nothing on any other input.
  virtual void discard_typeahead() {}
  // True when standard input is a terminal: keys come as a person types
  // them, and key_follows() tells which came together.
  virtual bool keys_typed() { return false; }
  // The signal (SIGINT, SIGTERM, SIGHUP) that asked the run to end, or 0.
  virtual int interrupted() = 0;
  // True when standard input and output are terminals (the dialog may then
  // be drawn with the terminal's cursor addressing).
  virtual bool has_terminal() = 0;
};

}  // namespace confmerge::platform
