#include "platform/replace.h"

#include <utility>

namespace confmerge::platform {

namespace {

// Removes the entry `name`, a symbolic link too. The seam erases plain files
// only; a create removes whatever else has the name (without following it)
// and leaves a plain file that can then go.
void remove_entry(Env& env, std::string_view name) {
  int error = 0;
  if (!env.erase(name)) {
    if (std::unique_ptr<File> placeholder = env.create_exclusive(name, &error)) {
      placeholder.reset();
      env.erase(name);
    }
  }
}

// The last two steps, shared by files and links: the new entry renamed over
// the target (removed again when that fails), then the folder committed.
Replaced rename_and_commit(Env& env, std::string_view target, std::string_view temp) {
  if (const int e = env.rename_over(temp, target)) {
    remove_entry(env, temp);
    return {ReplaceStep::Rename, e};
  }
  if (const int e = env.sync_folder()) return {ReplaceStep::CommitFolder, e};
  return {};
}

}  // namespace

Replaced replace_file(Env& env, std::string_view target, std::string_view temp, const Fill& fill,
                      std::unique_ptr<File>* open_after) {
  int error = 0;
  std::unique_ptr<File> fresh = env.create_beside(target, temp, &error);
  if (!fresh) return {ReplaceStep::Create, error};
  Replaced failed;
  if (const int e = fill(*fresh))
    failed = {ReplaceStep::Fill, e};
  else if (const int c = fresh->sync())
    failed = {ReplaceStep::Commit, c};
  if (!failed.ok()) {
    fresh.reset();
    env.erase(temp);
    return failed;
  }
  // Closed before the rename unless the caller keeps it: a file this run
  // holds is not one the rename must respect.
  if (open_after == nullptr) fresh.reset();
  const Replaced done = rename_and_commit(env, target, temp);
  if (done.failed != ReplaceStep::Rename && open_after != nullptr) *open_after = std::move(fresh);
  return done;
}

Replaced replace_with_link(Env& env, std::string_view target, std::string_view temp,
                           std::string_view link_target) {
  int error = env.make_link(link_target, temp);
  if (error == EEXIST) {
    // Left by an earlier attempt that ended before its rename.
    remove_entry(env, temp);
    error = env.make_link(link_target, temp);
  }
  if (error != 0) return {ReplaceStep::Create, error};
  return rename_and_commit(env, target, temp);
}

}  // namespace confmerge::platform
