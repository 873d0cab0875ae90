// The promise a run keeps to its user, checked after a run with faults:
//
// - CONFIG.BAK and AUTOEXEC.BAK are unchanged;
// - CONFIG.TXT, CONFIG_C.TXT and AUTOEXEC.TXT are each, byte for byte,
//   either as before the run or the complete result of an undisturbed run;
//   when the run gave up reading an input (Default on it, or another program
//   held it), the complete result is that of a run with that input empty;
// - status 0 only when every output is the complete result and no work file
//   is left; otherwise the status of Quit (1);
// - the run ends (the harness stops a run that goes on without end).
//
// The complete results are undisturbed runs of the same folder with each
// subset of the inputs emptied, made when first needed and kept.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sweep/backend.h"

namespace confmerge::sweep {

inline constexpr std::array<const char*, 4> kInputs = {"CONFIG.BAK", "CONFIG.TXT", "AUTOEXEC.BAK",
                                                       "AUTOEXEC.TXT"};
inline constexpr std::array<const char*, 3> kOutputs = {"CONFIG.TXT", "CONFIG_C.TXT",
                                                        "AUTOEXEC.TXT"};

// What a run did, as far as the promise cares.
struct Outcome {
  int status = 0;
  unsigned emptied = 0;       // bit i: kInputs[i] was given up (read as empty)
  unsigned held_outputs = 0;  // bit j: kOutputs[j] was held by another program
  bool endless = false;       // the harness had to stop it
  // An erase was made to fail: erasing reports nothing, so the work file it
  // was for may rightly stay behind after a complete run.
  bool erase_failed = false;
  Files after;                // the folder afterwards
};

// A run of the folder `files` with no fault (a missing input answered
// Default); gives the folder afterwards and sets *status.
using UndisturbedRun = std::function<Files(const Files& files, int* status)>;

class Promise {
 public:
  Promise(Files before, UndisturbedRun run) : before_(std::move(before)), run_(std::move(run)) {}

  const Files& before() const { return before_; }
  // The folder after an undisturbed run with the inputs of `emptied` empty
  // (bits of inputs absent before are ignored).
  const Files& complete(unsigned emptied);
  // What broke the promise; empty when nothing did.
  std::vector<std::string> violations(const Outcome& outcome);

 private:
  struct Result {
    Files after;
    int status = 0;
  };
  unsigned normalized(unsigned emptied) const;
  const Result& result(unsigned emptied);

  Files before_;
  UndisturbedRun run_;
  std::map<unsigned, Result> results_;
};

}  // namespace confmerge::sweep
