// Runs the whole program in process on a folder with a fault plan and
// scripted answers, and checks the promise afterwards.
//
// The layers of one run, from the program down:
//   Watch     counts every call and stops a run that goes on without end;
//             notes an input or output another program holds
//   FaultEnv  the plan's faults, the answer keys, a log of every call
//   base Env  from the Backend
// The failure dialog is the plain prompt, watched for Default answers to a
// failure of the text import naming an input (that input is then read as
// empty).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/dialog.h"

#include "sweep/backend.h"
#include "sweep/fault_plan.h"
#include "sweep/promise.h"

namespace confmerge::sweep {

struct RunRecord {
  Outcome outcome;
  std::size_t calls = 0;         // calls made through the Env
  int asked = 0;                 // failure dialogs shown
  std::string error_output;      // what the run wrote to standard error
  std::vector<std::string> log;  // FaultEnv's log, when asked for
};

// Where a run starts: the program on the run's Env (the folder) and
// dialog; gives the exit status. Called once per run, after the folder is
// laid out.
using Entry = std::function<int(platform::Env& folder, Dialog& dialog)>;
// A promise of its own that an entry keeps besides the folder's: what broke
// it in a run that ended with `outcome`, added to `why`.
using Check = std::function<void(const Outcome& outcome, std::vector<std::string>* why)>;

class Harness {
 public:
  // `backend` outlives the harness; `before` is the folder every run starts
  // from. Runs start at `entry`, by default the run driver alone
  // (confmerge::run).
  Harness(Backend& backend, Files before, Entry entry = {}, Check check = {});

  // A run that makes more calls than this is stopped (every call fails, the
  // input ends, a signal asks it to end) and counts as one without end.
  void set_call_cap(std::size_t calls) { cap_ = calls; }

  RunRecord run(const FaultPlan& plan, Answers answers, bool keep_log = false);
  // What broke the promise in a run made by run().
  // Call it right after that run: the entry's own check looks at what the
  // run left outside the folder before the promise's reference runs (made
  // when first needed) replace it.
  std::vector<std::string> violations(const RunRecord& record) {
    std::vector<std::string> why;
    if (check_) check_(record.outcome, &why);
    const std::vector<std::string> broken = promise_.violations(record.outcome);
    why.insert(why.end(), broken.begin(), broken.end());
    return why;
  }
  Promise& promise() { return promise_; }

 private:
  Backend& backend_;
  Entry entry_;
  Check check_;
  Promise promise_;
  std::size_t cap_ = 1'000'000;
};

}  // namespace confmerge::sweep
