// Where the fault sweep and the fault fuzzer keep the folder a run works in.
//
// A Backend owns one folder and gives the run a fresh base Env over it. The
// harness lays out and reads back the folder through the backend itself,
// beneath the fault layer, so that fixture work never counts as (or trips)
// a call of the plan being tested. The base Env is a parameter: the
// in-memory Env (the default: no system call at all, so a run costs only
// the program's own work), or the real file system in a scratch folder in
// memory (/dev/shm), which keeps the real platform under the sweep.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/env.h"

namespace confmerge::sweep {

// A folder's entries: name -> bytes. An entry that is not a plain file is
// recorded as "<folder>" or "<not a plain file>", so a change of kind shows.
using Files = std::map<std::string, std::string>;

// The bytes of entry `name`, or nothing when the folder has none.
inline std::optional<std::string> entry_of(const Files& files, const std::string& name) {
  auto it = files.find(name);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

class Backend {
 public:
  virtual ~Backend() = default;
  // A fresh base Env over the folder.
  virtual std::unique_ptr<platform::Env> make_env() = 0;
  // Makes the folder hold exactly `files`.
  virtual void reset(const Files& files) = 0;
  // Every entry of the folder.
  virtual Files files() = 0;
  // The folder's real path, or "" when it lives in memory only.
  virtual std::string path() const { return {}; }
};

// A folder in memory (platform::MemEnv). Each make_env() gives a new MemEnv
// holding the folder as it is, so that every run resolves names and keeps
// its permission mask afresh, as a new process would; files are written
// with the permission bits a new file gets. With `missing_when_empty`, a
// folder of no files is no folder at all (a state folder not made yet).
std::unique_ptr<Backend> make_mem_backend(bool missing_when_empty = false);

// The real file system: a scratch folder under /dev/shm (or the temporary
// folder when there is none), removed when the backend is destroyed.
std::unique_ptr<Backend> make_posix_backend();

}  // namespace confmerge::sweep
