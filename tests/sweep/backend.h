// Where the fault sweep and the fault fuzzer keep the folder a run works in.
//
// A Backend owns one folder and gives the run a fresh base Env over it. The
// harness lays out and reads back the folder through the backend itself,
// beneath the fault layer, so that fixture work never counts as (or trips)
// a call of the plan being tested. The base Env is a parameter: the real
// file system in a scratch folder in memory (/dev/shm) now, an in-memory
// Env where one exists.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/env.h"

namespace confmerge::sweep {

// A folder's entries: name -> bytes. An entry that is not a plain file is
// recorded as "<folder>" or "<not a plain file>", so a change of kind shows.
using Files = std::map<std::string, std::string>;

class Backend {
 public:
  virtual ~Backend() = default;
  // A fresh base Env over the folder.
  virtual std::unique_ptr<platform::Env> make_env() = 0;
  // Makes the folder hold exactly `files`.
  virtual void reset(const Files& files) = 0;
  // Every entry of the folder.
  virtual Files files() = 0;
};

// The real file system: a scratch folder under /dev/shm (or the temporary
// folder when there is none), removed when the backend is destroyed.
std::unique_ptr<Backend> make_posix_backend();

}  // namespace confmerge::sweep
