// The run's view of its folder when backups are kept (backups.h): the
// setup's file is read from the state in place of an output the last run
// wrote (so a second run merges from the same new files as the first), and
// the record of what the run writes is committed just before each output
// is replaced. The merges see an ordinary folder. An output the user edited
// since the last run gets, in the same replace, the bytes that keep the
// edits (Backups::settle()). What the record names an output's new file
// by is the digest of the bytes the run wrote into it (written_digest.h),
// or, where that is not known to be all of it, of the file read back.
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "app/backups.h"
#include "app/file_bytes.h"
#include "app/state_paths.h"
#include "app/written_digest.h"
#include "platform/env_wrapper.h"

namespace confmerge {

class BackupEnv final : public platform::EnvWrapper {
 public:
  BackupEnv(platform::Env& folder, Backups& backups) : EnvWrapper(folder), backups_(backups) {}

  std::unique_ptr<platform::File> open_shared(std::string_view name, int* error) override {
    // Never the output in its place: a kept file that cannot be opened is
    // reported, not passed over.
    if (!backups_.substitute_for(name).empty()) return backups_.open_substitute(name, error);
    // The previous setup's files are the state's alone, never the folder's.
    if (!ancestor_named(name).empty()) {
      if (!backups_.ancestor_for(name).empty()) return backups_.open_ancestor(name, error);
      *error = ENOENT;
      return nullptr;
    }
    if (backups_.held_at_start(name)) {
      *error = platform::kLockConflict;
      return nullptr;
    }
    return target().open_shared(name, error);
  }

  bool find_first(std::string_view pattern, Admit admit, platform::FoundEntry* found,
                  int* error) override {
    if (ancestor_named(pattern).empty()) return target().find_first(pattern, admit, found, error);
    *error = 0;
    if (backups_.ancestor_for(pattern).empty()) return false;
    *found = platform::FoundEntry{};
    found->name = std::string(pattern);
    found->regular = true;
    return true;
  }

  // A new file beside an output tallies what is written into it.
  std::unique_ptr<platform::File> create_beside(std::string_view replaced, std::string_view name,
                                                int* error) override {
    std::unique_ptr<platform::File> file = target().create_beside(replaced, name, error);
    if (!file || output_named(replaced).empty()) return file;
    auto tally = std::make_shared<WrittenBytes>();
    written_[std::string(name)] = tally;
    return std::make_unique<DigestedWrites>(std::move(file), std::move(tally));
  }

  int rename_over(std::string_view from, std::string_view to) override {
    const bool output = !output_named(to).empty();
    // What the run wrote is not all the new file holds once the edits are
    // kept in it.
    std::shared_ptr<WrittenBytes> tally = take_tally(from);
    if (output && backups_.keeps_edits(to)) {
      tally.reset();
      if (const int err = settle(from, to)) return err;
    }
    if (output) {
      int err = 0;
      std::unique_ptr<platform::File> fresh = target().open_shared(from, &err);
      if (!fresh) return err != 0 ? err : ENOENT;
      std::optional<Digest> wrote = tally ? tally->digest_of(*fresh) : std::nullopt;
      if (!wrote) {
        wrote.emplace();
        if (const int e = digest_file(*fresh, &*wrote)) return e;
      }
      // Closed before the rename: the new file is not held by this run.
      fresh.reset();
      if (const int e = backups_.before_replace(to, *wrote)) return e;
    }
    const int err = target().rename_over(from, to);
    if (output && err == 0) backups_.replaced(to);
    return err;
  }

 private:
  // The new file `from` is given the bytes the output `to` is to hold, and
  // committed again, before it is renamed.
  int settle(std::string_view from, std::string_view to) {
    std::string bytes;
    if (const int err = read_all(target(), from, &bytes)) return err;
    const std::string made = bytes;
    if (const int err = backups_.settle(to, &bytes)) return err;
    if (bytes == made) return 0;
    int err = 0;
    std::unique_ptr<platform::File> fresh = target().open_exclusive(from, &err);
    if (!fresh) return err != 0 ? err : EIO;
    if (const int e = fresh->truncate(0)) return e;
    const platform::IoResult w = fresh->write_at(0, bytes.data(), bytes.size());
    if (w.bytes != bytes.size()) return w.error != 0 ? w.error : ENOSPC;
    return fresh->sync();
  }

  std::shared_ptr<WrittenBytes> take_tally(std::string_view name) {
    const auto it = written_.find(name);
    if (it == written_.end()) return nullptr;
    std::shared_ptr<WrittenBytes> tally = std::move(it->second);
    written_.erase(it);
    return tally;
  }

  Backups& backups_;
  // The new files beside outputs made since, by name, with what was
  // written into them.
  std::map<std::string, std::shared_ptr<WrittenBytes>, std::less<>> written_;
};

}  // namespace confmerge
