/*
 * Stands between the code under test and a wrapped Env, so that a test can make a chosen call
 * fail, shorten writes, run out of disk space or act in the middle of a run. A forwarded call is
 * normally noted first, then put to injected(), and reaches the target only if that returns 0.
 * Files come back wrapped in FaultFile, which reports to the same FaultEnv, so plans, write limits
 * and hooks count calls across all open files together. Key input comes from the object's own
 * buffer, not from the target.
 */
#include "support/fault_env.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace confmerge::platform {

namespace {

// A File of the target, with every call logged and open to injected faults.
class FaultFile final : public File {
 public:
  // Holds the environment by reference and uses it even in the destructor, so the FaultEnv must
  // outlive every file it hands out. The name is the one given at opening and stays the same in
  // the log after a rename.
  FaultFile(FaultEnv& env, std::string name, std::unique_ptr<File> target)
      : env_(env), name_(std::move(name)), target_(std::move(target)) {}
  // The note is made before target_ is destroyed, so the target file is still open at that moment.
  ~FaultFile() override { env_.note("close " + name_); }

  IoResult read_at(std::uint64_t offset, void* buf, std::size_t n) override {
    env_.note("read " + name_ + " " + std::to_string(offset) + " " + std::to_string(n));
    if (int e = env_.injected(Call::Read)) return IoResult{0, e};
    return target_->read_at(offset, buf, n);
  }

  IoResult write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    env_.note("write " + name_ + " " + std::to_string(offset) + " " + std::to_string(n));
    // A write failed here returns before allowed_write(), so it uses up neither a pending cut nor
    // disk space.
    if (int e = env_.injected(Call::Write)) return IoResult{0, e};
    int limit_error = 0;
    std::size_t allowed = env_.allowed_write(n, &limit_error);
    IoResult r;
    if (allowed > 0) r = target_->write_at(offset, buf, allowed);
    // The target's own error wins over the limit's. A full disk can thus report both the bytes
    // that still fitted and ENOSPC, while a short or cut write reports fewer bytes and no error.
    if (r.error == 0) r.error = limit_error;
    return r;
  }

  std::int64_t length(int* error) override {
    env_.note("length " + name_);
    if (int e = env_.injected(Call::Length)) {
      *error = e;
      return -1;
    }
    return target_->length(error);
  }

  int truncate(std::uint64_t len) override {
    env_.note("truncate " + name_ + " " + std::to_string(len));
    if (int e = env_.injected(Call::Truncate)) return e;
    return target_->truncate(len);
  }

  int sync() override {
    env_.note("sync " + name_);
    if (int e = env_.injected(Call::Sync)) return e;
    return target_->sync();
  }

  // Passed straight on: it is neither noted nor open to injected faults, and it has no result to
  // carry one.
  void start_writeback(std::uint64_t offset, std::uint64_t n) override {
    target_->start_writeback(offset, n);
  }

  int status(Status* out) override {
    env_.note("status " + name_);
    if (int e = env_.injected(Call::Status)) return e;
    return target_->status(out);
  }

  int set_mode(unsigned mode) override {
    env_.note("set_mode " + name_);
    if (int e = env_.injected(Call::SetMode)) return e;
    return target_->set_mode(mode);
  }

 private:
  FaultEnv& env_;
  std::string name_;
  std::unique_ptr<File> target_;
};

}  // namespace

FaultEnv::FaultEnv(std::unique_ptr<Env> target) : EnvWrapper(std::move(target)) {}

FaultEnv::~FaultEnv() = default;

void FaultEnv::fail(Call call, int error, int nth, bool persistent) {
  // nth counts from 1, starting with the next call of that kind; lower values mean 1. It is stored
  // as the number of calls to let pass, so nth 3 becomes 2.
  plans_.push_back(Plan{call, error, std::max(nth, 1) - 1, persistent});
}

void FaultEnv::short_writes(std::size_t max_bytes) { short_write_ = max_bytes; }

void FaultEnv::cut_write(int nth, bool persistent) {
  // Zero means the next write is cut and -1 means no cut is pending. Only one cut can be pending,
  // so a second request replaces the first.
  cut_remaining_ = std::max(nth, 1) - 1;
  cut_persistent_ = persistent;
}

void FaultEnv::disk_full_after(std::uint64_t bytes) { disk_left_ = bytes; }

// Lifts the failures and write limits, but leaves pending hooks and key input in place.
void FaultEnv::heal() {
  plans_.clear();
  short_write_.reset();
  disk_left_.reset();
  cut_remaining_ = -1;
}

void FaultEnv::on_call(Call call, int nth, std::function<void()> hook) {
  hooks_.push_back(Hook{call, std::max(nth, 1) - 1, std::move(hook)});
}

// Hooks run before the plans are looked at, so a hook that calls fail() with nth 1 makes this very
// call fail.
int FaultEnv::injected(Call call) {
  std::vector<std::function<void()>> due;
  for (auto& hook : hooks_) {
    if (hook.call != call) continue;
    // A hook due now goes from 0 to -1, which is what marks it for removal below; the others just
    // count down.
    if (hook.remaining-- == 0) due.push_back(std::move(hook.run));
  }
  // Taken out before they run: a hook may make calls of its own.
  std::erase_if(hooks_, [](const Hook& h) { return h.remaining < 0; });
  for (auto& run : due) run();
  // Every plan of this kind counts the call, even when an earlier plan
  // already fails it.
  int error = 0;
  for (auto& plan : plans_) {
    if (plan.call != call) continue;
    if (plan.remaining > 0) {
      --plan.remaining;
      continue;
    }
    // When several plans are due at once, the one added first gives the error, and the later ones
    // are still spent.
    if (error == 0) error = plan.error;
    // A persistent plan stays at 0 and so fails each later call of its kind until heal().
    if (!plan.persistent) plan.remaining = -1;  // spent
  }
  std::erase_if(plans_, [](const Plan& p) { return p.remaining < 0; });
  return error;
}

// Applies the limits in turn, the disk last, so that only bytes let through by the others use up
// space. With short writes of 4 and 10 bytes left, three writes of 8 are allowed 4, 4 and 2, the
// third with ENOSPC.
std::size_t FaultEnv::allowed_write(std::size_t n, int* error) {
  *error = 0;
  std::size_t allowed = n;
  if (short_write_) allowed = std::min(allowed, *short_write_);
  if (cut_remaining_ > 0) {
    --cut_remaining_;
  } else if (cut_remaining_ == 0) {
    // Half of what was asked for, not of what is already allowed: with a short-write limit of 4, a
    // cut write of 10 still passes 4. A one-byte write is cut to nothing.
    allowed = std::min(allowed, n / 2);
    if (!cut_persistent_) cut_remaining_ = -1;
  }
  if (disk_left_) {
    // A write that exactly fills the remaining space succeeds; the next one that is not empty gets
    // ENOSPC.
    if (allowed > *disk_left_) {
      allowed = static_cast<std::size_t>(*disk_left_);
      *error = ENOSPC;
    }
    *disk_left_ -= allowed;
  }
  return allowed;
}

std::unique_ptr<File> FaultEnv::create_exclusive(std::string_view name, int* error) {
  note("create_exclusive " + std::string(name));
  // Also sets *error to 0 when nothing is injected, before the target is asked.
  if ((*error = injected(Call::CreateExclusive)) != 0) return nullptr;
  auto file = target().create_exclusive(name, error);
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(*this, std::string(name), std::move(file));
}

std::unique_ptr<File> FaultEnv::create_beside(std::string_view replaced, std::string_view name,
                                              int* error) {
  note("create_beside " + std::string(replaced) + " " + std::string(name));
  if ((*error = injected(Call::CreateBeside)) != 0) return nullptr;
  auto file = target().create_beside(replaced, name, error);
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(*this, std::string(name), std::move(file));
}

std::unique_ptr<File> FaultEnv::open_exclusive(std::string_view name, int* error) {
  note("open_exclusive " + std::string(name));
  if ((*error = injected(Call::OpenExclusive)) != 0) return nullptr;
  auto file = target().open_exclusive(name, error);
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(*this, std::string(name), std::move(file));
}

std::unique_ptr<File> FaultEnv::open_shared(std::string_view name, int* error) {
  note("open_shared " + std::string(name));
  if ((*error = injected(Call::OpenShared)) != 0) return nullptr;
  auto file = target().open_shared(name, error);
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(*this, std::string(name), std::move(file));
}

bool FaultEnv::erase(std::string_view name) {
  note("erase " + std::string(name));
  // The result has no room for a code, so any injected error just becomes false.
  if (injected(Call::Erase) != 0) return false;
  return target().erase(name);
}

int FaultEnv::rename_over(std::string_view from, std::string_view to) {
  note("rename_over " + std::string(from) + " " + std::string(to));
  if (int e = injected(Call::RenameOver)) return e;
  return target().rename_over(from, to);
}

int FaultEnv::sync_folder() {
  note("sync_folder");
  if (int e = injected(Call::SyncFolder)) return e;
  return target().sync_folder();
}

bool FaultEnv::find_first(std::string_view pattern, Admit admit, FoundEntry* found, int* error) {
  note("find_first " + std::string(pattern));
  if ((*error = injected(Call::FindFirst)) != 0) return false;
  return target().find_first(pattern, admit, found, error);
}

std::unique_ptr<FolderLock> FaultEnv::lock_folder(int* error) {
  note("lock_folder");
  if ((*error = injected(Call::LockFolder)) != 0) return nullptr;
  // The lock is handed out unwrapped, so its release is not noted, unlike the closing of a file.
  return target().lock_folder(error);
}

int FaultEnv::create_folder() {
  note("create_folder");
  if (int e = injected(Call::CreateFolder)) return e;
  return target().create_folder();
}

int FaultEnv::folder_status(Status* out) {
  note("folder_status");
  if (int e = injected(Call::FolderStatus)) return e;
  return target().folder_status(out);
}

int FaultEnv::folder_identity(FolderIdentity* out) {
  note("folder_identity");
  if (int e = injected(Call::FolderIdentity)) return e;
  return target().folder_identity(out);
}

int FaultEnv::list(std::vector<std::string>* names) {
  note("list");
  if (int e = injected(Call::List)) return e;
  return target().list(names);
}

int FaultEnv::read_link(std::string_view name, std::string* target_name) {
  note("read_link " + std::string(name));
  if (int e = injected(Call::ReadLink)) return e;
  return target().read_link(name, target_name);
}

int FaultEnv::make_link(std::string_view target_name, std::string_view name) {
  note("make_link " + std::string(target_name) + " " + std::string(name));
  if (int e = injected(Call::MakeLink)) return e;
  return target().make_link(target_name, name);
}

// The could_ checks have call kinds of their own, so a test can fail the check and let the real
// operation work, or the reverse.
int FaultEnv::could_create(std::string_view name) {
  note("could_create " + std::string(name));
  if (int e = injected(Call::CouldCreate)) return e;
  return target().could_create(name);
}

int FaultEnv::could_create_beside(std::string_view replaced, std::string_view name) {
  note("could_create_beside " + std::string(replaced) + " " + std::string(name));
  if (int e = injected(Call::CouldCreateBeside)) return e;
  return target().could_create_beside(replaced, name);
}

int FaultEnv::could_rename_over(std::string_view to) {
  note("could_rename_over " + std::string(to));
  if (int e = injected(Call::CouldRenameOver)) return e;
  return target().could_rename_over(to);
}

int FaultEnv::could_erase(std::string_view name) {
  note("could_erase " + std::string(name));
  if (int e = injected(Call::CouldErase)) return e;
  return target().could_erase(name);
}

int FaultEnv::read_key() {
  // An interrupt comes before any input still waiting, and leaves it unread.
  if (interrupt_ != 0) return kKeyInterrupted;
  if (input_pos_ >= input_.size()) return -1;
  // The cast keeps a byte such as 0xFF at 255, where a signed char would give -1 and look like the
  // end of the input.
  return static_cast<unsigned char>(input_[input_pos_++]);
}

}  // namespace confmerge::platform
