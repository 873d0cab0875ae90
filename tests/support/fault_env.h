// A fault-injecting Env for tests.
//
// FaultEnv is a layer over another Env (normally a PosixEnv on a scratch
// folder, or a MemEnv); it forwards every file and folder call to it and
// can, on request:
// - fail the Nth call of a kind (counting from 1), once or from then on,
//   with a chosen errno value;
// - cut writes short (write only part of what was asked, error 0);
// - behave as a disk that fills up after a number of bytes (ENOSPC);
// - give a fixed date;
// - take standard input from a string and collect standard error;
// - log every call, so tests can check the order of syncs and renames.
// The harness of the fault sweep puts one over the environment's folder and
// another over the state folder, so that either's calls can fail.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env_wrapper.h"

namespace confmerge::platform {

enum class Call {
  CreateExclusive,
  CreateBeside,
  OpenExclusive,
  OpenShared,
  Read,
  Write,
  Length,
  Truncate,
  Sync,
  Erase,
  RenameOver,
  SyncFolder,
  FindFirst,
  LockFolder,
  // Added after the first kinds, so that a fault plan saved as a number
  // keeps naming the same kind.
  Status,
  SetMode,
  CreateFolder,
  FolderStatus,
  FolderIdentity,
  List,
  ReadLink,
  MakeLink,
  // The checks a preview asks before each change (Env::could_*): where one
  // fails, the preview fails as the run would have at that change.
  CouldCreate,
  CouldCreateBeside,
  CouldRenameOver,
  CouldErase,
};

// The last kind of call, for ranges over all of them.
inline constexpr Call kLastCall = Call::CouldErase;

class FaultEnv final : public EnvWrapper {
 public:
  explicit FaultEnv(std::unique_ptr<Env> target);
  ~FaultEnv() override;

  // Fails the nth call (from 1, counted from now) of kind `call` with errno
  // `error`; when `persistent`, every later call of that kind fails too.
  void fail(Call call, int error, int nth = 1, bool persistent = false);
  // Every write from now on writes at most `max_bytes` (error 0 reported).
  void short_writes(std::size_t max_bytes);
  // The nth write (from 1, counted from now, among the writes no other plan
  // fails) writes only the first half of its bytes, error 0; when
  // `persistent`, every later write too. A write of one byte writes none.
  void cut_write(int nth, bool persistent = false);
  // The disk holds `bytes` more bytes written from now on; then ENOSPC.
  void disk_full_after(std::uint64_t bytes);
  // Runs `hook` at the start of the nth call (from 1, counted from now) of
  // kind `call`, before the call itself: a test can stop the run at that
  // moment and do something beside it (start another run in the folder).
  void on_call(Call call, int nth, std::function<void()> hook);
  // Clears every planned fault (hooks stay).
  void heal();

  void set_date(Date date) { date_ = date; }
  void set_input(std::string bytes) { input_ = std::move(bytes); input_pos_ = 0; }
  void set_terminal(bool terminal) { terminal_ = terminal; }
  const std::string& error_output() const { return error_output_; }
  const std::string& output() const { return output_; }
  // From now on interrupted() names `signal` (0: none), and a wait for a
  // key is cut short by it.
  void set_interrupt(int signal) { interrupt_ = signal; }

  // One line per call made through this Env, e.g. "sync conf_old.dbf",
  // "rename_over .CONFIG.TXT.new CONFIG.TXT", "sync_folder".
  const std::vector<std::string>& log() const { return log_; }
  void clear_log() { log_.clear(); }

  // Env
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
  int create_folder() override;
  int folder_status(Status* out) override;
  int folder_identity(FolderIdentity* out) override;
  int list(std::vector<std::string>* names) override;
  int read_link(std::string_view name, std::string* target) override;
  int make_link(std::string_view target, std::string_view name) override;
  int could_create(std::string_view name) override;
  int could_create_beside(std::string_view target, std::string_view name) override;
  int could_rename_over(std::string_view to) override;
  int could_erase(std::string_view name) override;
  Date today() override { return date_; }
  int write_error(std::string_view bytes) override {
    error_output_.append(bytes);
    return 0;
  }
  int write_output(std::string_view bytes) override {
    output_.append(bytes);
    return 0;
  }
  int read_key() override;
  // The scripted input is never typed ahead: it is kept, and counted.
  void discard_typeahead() override { ++typeahead_discards_; }
  int typeahead_discards() const { return typeahead_discards_; }
  int interrupted() override { return interrupt_; }
  bool has_terminal() override { return terminal_; }

  // Used by the files this Env hands out.
  int injected(Call call);  // errno value to fail with, or 0
  std::size_t allowed_write(std::size_t n, int* error);
  void note(std::string line) { log_.push_back(std::move(line)); }

 private:
  struct Plan {
    Call call;
    int error;
    int remaining;  // calls to let through before failing
    bool persistent;
  };
  std::vector<Plan> plans_;
  std::optional<std::size_t> short_write_;
  int cut_remaining_ = -1;  // writes to let through before cutting; -1: none
  bool cut_persistent_ = false;
  std::optional<std::uint64_t> disk_left_;
  Date date_{2026, 12, 13};
  std::string input_;
  std::size_t input_pos_ = 0;
  bool terminal_ = false;
  std::string error_output_;
  std::string output_;
  int interrupt_ = 0;
  int typeahead_discards_ = 0;
  struct Hook {
    Call call;
    int remaining;  // calls to let through before it runs
    std::function<void()> run;
  };
  std::vector<Hook> hooks_;
  std::vector<std::string> log_;
};

}  // namespace confmerge::platform
