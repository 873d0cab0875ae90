// One fault plan for a whole run, and the answers given to every failure.
#pragma once

#include <cstdint>
#include <string>

#include "support/fault_env.h"

namespace confmerge::sweep {

struct FaultPlan {
  enum class Kind {
    None,           // an undisturbed run
    Error,          // the nth call of `call` fails with `error`
    CutWrite,       // the nth write writes only half its bytes (error 0)
    ShortThenFull,  // the nth write writes half (error 0), every later one: a full disk
  };
  // Whose calls the plan fails: the environment folder's, or the state
  // folder's (where a run keeps its backups).
  enum class Target { Folder, State };
  Kind kind = Kind::None;
  Target target = Target::Folder;
  platform::Call call = platform::Call::Write;
  int error = 0;
  int nth = 1;              // from 1
  bool persistent = false;  // from that call on, not only once
  // The disk fills after this many more bytes (0: never), besides the above.
  std::uint64_t disk_full_after = 0;

  void apply(platform::FaultEnv& env) const;
  // E.g. "write #12 EIO from then on", "none".
  std::string describe() const;
};

// The answers to every failure dialog of a run, as keys on standard input.
enum class Answers {
  Default,  // Default wherever it is offered (else, once the keys end, Quit)
  Retry,    // Retry a few times, then Quit when the keys end
  Quit,     // no key at all: the first failure ends the run
};

std::string keys_for(Answers answers, int retries = 3);
const char* name_of(Answers answers);
const char* name_of(platform::Call call);
const char* errno_name(int error);

}  // namespace confmerge::sweep
