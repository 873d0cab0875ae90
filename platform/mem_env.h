// A folder held in memory, behind the same seam as the real one.
//
// The fault sweeps and fuzz targets run the whole program thousands to
// millions of times; they need an Env that behaves as PosixEnv does in
// everything the program relies on, at memory speed:
// - one map from exact name to a shared file state (bytes, permission bits,
//   owner numbers, plain file or folder); an open handle keeps its state
//   alive, so a handle opened before a rename or erase still reads the old
//   bytes, as on POSIX;
// - names resolved without regard to case as names.h says, once per Env
//   (the entry read under a name is the entry later replaced);
// - holds: a file held exclusively cannot be opened again, one held shared
//   only shared; a second conflicting open, or a create or erase of a held
//   file, is the lock conflict. Every hold is the program's own, so, as with
//   PosixEnv, a rename over a held target goes ahead (the copy finish holds
//   its target while it renames); a test plays another program holding a
//   file by opening it through the MemEnv first;
// - a file without a write permission bit is read-only: not opened for
//   writing, replaced by a create or given a replacement by create_beside
//   (EACCES), not erased, not renamed over (EACCES);
// - create_beside gives the new file the target's permission bits and
//   owner numbers, or 0644 (0666 under the usual umask) masked by the most
//   private input read; work files are 0600;
// - read permission is not modelled: every file can be read, as by root;
//   nor are the folder's own permissions: it is always writable;
// - the checks (could_*) are those of their calls, through the same code;
// - a symbolic link is an entry holding a name of this folder: reading
//   through it (open_shared, and find_first's kinds) reaches that entry;
//   it is never opened for writing (ELOOP), erased or replaced by a create
//   through; a rename moves or replaces the link itself;
// - the folder itself has a status (0700, the running user's, who is user
//   0 unless set) and an identity that a test sets; it may be missing, and
//   then every call fails ENOENT until create_folder() makes it;
// - writes past the end fill the gap with zeros; sync is a no-op.
// Clock and console go to a base Env when one is given, else: the date
// 2026-12-13, standard error and output captured, no input, no terminal, no
// signal.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace confmerge::platform {

namespace mem_detail {
struct Folder;  // the entries and the folder's lock, shared with the lock object
}  // namespace mem_detail

// One MemEnv and its files are used by one thread at a time.
class MemEnv final : public Env {
 public:
  // Files live in memory; clock and console go to `console` when given
  // (a test's own console), else a fixed date 2026-12-13, captured
  // standard error/output, no input, no terminal, no signal.
  explicit MemEnv(Env* console = nullptr);
  ~MemEnv() override;
  MemEnv(const MemEnv&) = delete;
  MemEnv& operator=(const MemEnv&) = delete;

  void put(std::string_view name, std::string_view bytes, unsigned mode = 0644);  // a plain file
  void make_folder(std::string_view name);                                        // a folder entry
  void put_link(std::string_view name, std::string_view target);  // a symbolic link
  // What the link `name` points at (exact name), when it is one.
  std::optional<std::string> link_target(std::string_view name) const;
  // A plain file's permission bits (exact name), when it is one.
  std::optional<unsigned> mode_of(std::string_view name) const;

  // The folder itself: its status, its identity, and the running user.
  void set_folder_status(const Status& status) { folder_status_ = status; }
  void set_identity(const FolderIdentity& identity) { identity_ = identity; }
  void set_runner(unsigned user) { runner_ = user; }
  // The folder is gone (with its entries) until create_folder() makes it.
  void remove_folder();
  std::optional<std::string> get(std::string_view name) const;  // a plain file's bytes, by exact name
  std::vector<std::string> names() const;                       // every entry, sorted
  const std::string& error_output() const;  // captured standard error (when no console)
  const std::string& output() const;        // captured standard output (when no console)

  // --- Env ------------------------------------------------------------------
  std::unique_ptr<File> create_exclusive(std::string_view name, int* error) override;
  std::unique_ptr<File> create_beside(std::string_view target, std::string_view name,
                                      int* error) override;
  std::unique_ptr<File> open_exclusive(std::string_view name, int* error) override;
  std::unique_ptr<File> open_shared(std::string_view name, int* error) override;
  bool erase(std::string_view name) override;
  int rename_over(std::string_view from, std::string_view to) override;
  int sync_folder() override;
  bool find_first(std::string_view pattern, Admit admit, FoundEntry* found, int* error) override;
  std::unique_ptr<FolderLock> lock_folder(int* error) override;
  int could_create(std::string_view name) override;
  int could_create_beside(std::string_view target, std::string_view name) override;
  int could_rename_over(std::string_view to) override;
  int could_erase(std::string_view name) override;
  int create_folder() override;
  int folder_status(Status* out) override;
  int folder_identity(FolderIdentity* out) override;
  int list(std::vector<std::string>* names) override;
  int read_link(std::string_view name, std::string* target) override;
  int make_link(std::string_view target, std::string_view name) override;
  Date today() override;
  int write_error(std::string_view bytes) override;
  int write_output(std::string_view bytes) override;
  int read_key() override;
  int interrupted() override;
  bool has_terminal() override;

 private:
  std::string resolve(std::string_view name);
  bool missing(int* error) const;
  std::unique_ptr<File> create_fresh(const std::string& real, unsigned mode, unsigned owner,
                                     unsigned group, int* error);
  int create_check(const std::string& real) const;
  int erase_check(const std::string& real) const;

  std::shared_ptr<mem_detail::Folder> folder_;
  Env* console_;
  unsigned private_mask_ = 07777;
  bool exists_ = true;
  unsigned runner_ = 0;
  Status folder_status_{EntryKind::Folder, 0700, 0, 0, true};
  FolderIdentity identity_;
  std::map<std::string, std::string, std::less<>> resolved_;  // folded name -> entry
  std::string error_output_;
  std::string output_;
};

}  // namespace confmerge::platform
