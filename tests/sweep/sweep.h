// The exhaustive fault sweep: one undisturbed run counts the calls of each
// kind; then each call in turn fails (an I/O error on every kind; a full
// disk on creates, writes, commits, renames and truncations; another
// program holding the file on opens; a write cut short, and cut short then
// a full disk), once and from that call on, answered Default every time,
// Retry until the keys end, and Quit. Each run is checked against the
// promise.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sweep/backend.h"
#include "sweep/fault_plan.h"
#include "sweep/harness.h"

namespace confmerge::sweep {

// The calls of each kind in a run's FaultEnv log.
std::map<platform::Call, int> count_calls(const std::vector<std::string>& log);

// The calls of each kind of a run, on the folder and on the state folder.
struct CallCounts {
  std::map<platform::Call, int> folder;
  std::map<platform::Call, int> state;
};

struct SweepCase {
  FaultPlan plan;
  Answers answers = Answers::Default;
};

// Every case for these counts of calls on `target`; with `stride` k > 1
// only every k-th call of each kind (spread from the first call, and always
// the last one).
std::vector<SweepCase> sweep_cases(const std::map<platform::Call, int>& counts, int stride = 1,
                                   FaultPlan::Target target = FaultPlan::Target::Folder);

struct Violation {
  std::string folder;
  SweepCase what;
  std::string why;
  std::string error_output;
};

struct SweepTotals {
  std::size_t runs = 0;
  // Per folder swept, the calls of each kind its undisturbed run made.
  std::vector<std::pair<std::string, CallCounts>> counts;
  std::vector<Violation> violations;
};

// Sweeps the folder `before` (named `folder` in the violations); `seen` is
// called for each violation as it is found. Runs start at `entry` and keep
// `check` besides the folder's promise (see Harness).
void sweep_folder(Backend& backend, const std::string& folder, const Files& before, int stride,
                  SweepTotals* totals, const std::function<void(const Violation&)>& seen = nullptr,
                  Entry entry = {}, Check check = {});

// Sweeps every case of `harness` (whose runs start from its world), the
// folder's calls and, when the runs keep state, the state folder's.
void sweep_harness(Harness& harness, const std::string& folder, int stride, SweepTotals* totals,
                   const std::function<void(const Violation&)>& seen = nullptr);

}  // namespace confmerge::sweep
