// Runs the whole program in process on a folder (and, for the command
// line's runs, on the state folder where it keeps its backups) with a
// fault plan and scripted answers, and checks the promise afterwards.
//
// The layers of one run, from the program down, for each of the two:
//   Watch     counts every call (of both together) and stops a run that
//             goes on without end; notes an input or output another
//             program holds
//   FaultEnv  the plan's faults (on the folder's calls or the state's, as
//             the plan says), the answer keys, a log of every call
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
  Files state_after;             // the state folder afterwards (when there is one)
  std::size_t calls = 0;         // calls made through the Envs
  int asked = 0;                 // failure dialogs shown
  std::string error_output;      // what the run wrote to standard error
  std::string output;            // and to standard output (a preview's diff)
  // Bit i: an open of kInputs[i] met another program, whether or not a
  // later open read it (a preview reads the outputs again for its diff).
  unsigned inputs_met_holder = 0;
  std::vector<std::string> log;        // the folder FaultEnv's log, when asked for
  std::vector<std::string> state_log;  // the state FaultEnv's, when asked for
};

// Where a run starts: the program on the run's Envs (the folder; the state
// folder, or none when the run keeps no state) and dialog; gives the exit
// status. Called once per run, after both are laid out.
using Entry = std::function<int(platform::Env& folder, platform::Env* state, Dialog& dialog)>;

class Harness;
// A promise of its own that an entry keeps besides the folder's: what broke
// it in the run `record`, added to `why`. It may make further runs through
// `harness` (from the world that run left).
using Check = std::function<void(Harness& harness, const RunRecord& record,
                                 std::vector<std::string>* why)>;

class Harness {
 public:
  // `folder` (and `state`, when the runs keep one) outlive the harness;
  // `before` and `state_before` are what every run starts from. Runs start
  // at `entry`, by default the run driver alone (confmerge::run).
  Harness(Backend& folder, Files before, Entry entry = {}, Check check = {},
          Backend* state = nullptr, Files state_before = {});

  // A run that makes more calls than this is stopped (every call fails, the
  // input ends, a signal asks the run to end) and counts as one without end.
  void set_call_cap(std::size_t calls) { cap_ = calls; }
  // The runs are previews: their promise is that the folder stays exactly
  // as it was (an input given up is given up in the preview alone), that
  // they end, with status 0 or 1.
  void set_preview(bool preview) { preview_ = preview; }
  // The runs read no inputs to merge them (--undo): an input given up or
  // held is nothing read as empty.
  void set_merges(bool merges) { merges_ = merges; }

  RunRecord run(const FaultPlan& plan, Answers answers, bool keep_log = false);
  // An undisturbed run of `entry` from the folder `folder` and the state
  // `state` (a missing input answered Default, as a user would).
  RunRecord run_from(const Files& folder, const Files& state, const Entry& entry);
  // What broke the promise in a run made by run().
  std::vector<std::string> violations(const RunRecord& record);
  Promise& promise() { return promise_; }
  const Files& state_before() const { return state_before_; }

 private:
  RunRecord run_with(const Files& folder, const Files& state, const Entry& entry,
                     const FaultPlan& plan, Answers answers, bool keep_log);

  Backend& folder_;
  Backend* state_;
  Entry entry_;
  Check check_;
  Files state_before_;
  Promise promise_;
  std::size_t cap_ = 1'000'000;
  bool preview_ = false;
  bool merges_ = true;
};

}  // namespace confmerge::sweep
