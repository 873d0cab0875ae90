/*
 * Turns a fault plan into settings on a fault layer, and into the words a report prints for it.
 * The harness applies the plan before the run's entry is called and gives the run the string from
 * keys_for as its input, so plan and answers together decide what the run meets. The name tables
 * feed printed text alone; no fault is chosen by them.
 */
#include "sweep/fault_plan.h"

#include <cerrno>
#include <cstring>

namespace confmerge::sweep {

// Each kind arms its own faults, and the byte limit comes on top of whichever kind is set, None
// included. `target` is not looked at here: the caller must pass the fault layer of the folder it
// names.
void FaultPlan::apply(platform::FaultEnv& env) const {
  if (kind == Kind::Error) env.fail(call, error, nth, persistent);
  if (kind == Kind::CutWrite) env.cut_write(nth, persistent);
  if (kind == Kind::ShortThenFull) {
    env.cut_write(nth);
    // With nth 3, write 3 goes half through and writes 4, 5 and on fail with ENOSPC, so a run that
    // carries on after the short write meets the full disk at once.
    env.fail(platform::Call::Write, ENOSPC, nth + 1, /*persistent=*/true);
  }
  if (disk_full_after > 0) env.disk_full_after(disk_full_after);
}

std::string FaultPlan::describe() const {
  std::string s;
  switch (kind) {
    case Kind::None:
      s = "no fault";
      break;
    case Kind::Error:
      s = std::string(name_of(call)) + " #" + std::to_string(nth) + " " + errno_name(error);
      break;
    case Kind::CutWrite:
      s = "write #" + std::to_string(nth) + " cut short";
      break;
    case Kind::ShortThenFull:
      s = "write #" + std::to_string(nth) + " cut short, then a full disk";
      break;
  }
  if (kind == Kind::Error || kind == Kind::CutWrite) s += persistent ? " from then on" : " once";
  // The prefix goes on before the byte limit is appended, so an EIO on the second sync of the
  // state reads "state sync #2 EIO once".
  if (kind != Kind::None && target == Target::State) s = "state " + s;
  if (disk_full_after > 0) s += ", disk full after " + std::to_string(disk_full_after) + " bytes";
  return s;
}

std::string keys_for(Answers answers, int retries) {
  switch (answers) {
    case Answers::Default:
      // Enough for a Default on every line of the largest folder swept;
      // a dialog without Default skips these keys until they end (Quit).
      return std::string(4096, 'd');
    case Answers::Retry:
      // `retries` must not be negative: the cast would make a huge length of -1. The default of 3
      // gives "rrr".
      return std::string(static_cast<std::size_t>(retries), 'r');
    case Answers::Quit:
      return {};
  }
  return {};
}

const char* name_of(Answers answers) {
  switch (answers) {
    case Answers::Default:
      return "Default";
    case Answers::Retry:
      return "Retry";
    case Answers::Quit:
      return "Quit";
  }
  return "?";
}

const char* name_of(platform::Call call) {
  using platform::Call;
  switch (call) {
    case Call::CreateExclusive:
      return "create_exclusive";
    case Call::CreateBeside:
      return "create_beside";
    case Call::OpenExclusive:
      return "open_exclusive";
    case Call::OpenShared:
      return "open_shared";
    case Call::Read:
      return "read";
    case Call::Write:
      return "write";
    case Call::Length:
      return "length";
    case Call::Truncate:
      return "truncate";
    case Call::Sync:
      return "sync";
    case Call::Erase:
      return "erase";
    case Call::RenameOver:
      return "rename_over";
    case Call::SyncFolder:
      return "sync_folder";
    case Call::FindFirst:
      return "find_first";
    case Call::LockFolder:
      return "lock_folder";
    case Call::Status:
      return "status";
    case Call::SetMode:
      return "set_mode";
    case Call::CreateFolder:
      return "create_folder";
    case Call::FolderStatus:
      return "folder_status";
    case Call::FolderIdentity:
      return "folder_identity";
    case Call::List:
      return "list";
    case Call::ReadLink:
      return "read_link";
    case Call::MakeLink:
      return "make_link";
    case Call::CouldCreate:
      return "could_create";
    case Call::CouldCreateBeside:
      return "could_create_beside";
    case Call::CouldRenameOver:
      return "could_rename_over";
    case Call::CouldErase:
      return "could_erase";
  }
  return "?";
}

const char* errno_name(int error) {
  switch (error) {
    case EIO:
      return "EIO";
    case ENOSPC:
      return "ENOSPC";
    case EACCES:
      return "EACCES";
    // On Linux EAGAIN has the same value, so a separate case for it would not compile there.
    case EWOULDBLOCK:
      return "held by another program";
    case ENOENT:
      return "ENOENT";
    case EPERM:
      return "EPERM";
    case ENOMEM:
      return "ENOMEM";
    case EISDIR:
      return "EISDIR";
  }
  return "errno";
}

}  // namespace confmerge::sweep
