/*
 * Turns the call log of one undisturbed run into a list of fault cases and runs them all through a
 * Harness. count_calls() tallies the log by call kind, sweep_cases() expands the tallies into
 * plans paired with answers, and sweep_harness() runs each pair and records what the harness finds
 * wrong. The clean run has to come first, since both the cases and the call cap are derived from
 * it. Results are added to the caller's SweepTotals, so several folders can share one.
 */
#include "sweep/sweep.h"

#include <cerrno>
#include <string_view>
#include <utility>

namespace confmerge::sweep {

namespace {

using platform::Call;

struct KindName {
  std::string_view word;
  Call call;
};

// The first word of each FaultEnv log line, by call kind.
constexpr KindName kLogWords[] = {
    {"create_exclusive", Call::CreateExclusive},
    {"create_beside", Call::CreateBeside},
    {"open_exclusive", Call::OpenExclusive},
    {"open_shared", Call::OpenShared},
    {"read", Call::Read},
    {"write", Call::Write},
    {"length", Call::Length},
    {"truncate", Call::Truncate},
    {"sync", Call::Sync},
    {"erase", Call::Erase},
    {"rename_over", Call::RenameOver},
    {"sync_folder", Call::SyncFolder},
    {"find_first", Call::FindFirst},
    {"lock_folder", Call::LockFolder},
    {"status", Call::Status},
    {"set_mode", Call::SetMode},
    {"create_folder", Call::CreateFolder},
    {"folder_status", Call::FolderStatus},
    {"folder_identity", Call::FolderIdentity},
    {"list", Call::List},
    {"read_link", Call::ReadLink},
    {"make_link", Call::MakeLink},
    {"could_create", Call::CouldCreate},
    {"could_create_beside", Call::CouldCreateBeside},
    {"could_rename_over", Call::CouldRenameOver},
    {"could_erase", Call::CouldErase},
};

// Calls that a full disk can fail.
bool can_fill(Call c) {
  return c == Call::CreateExclusive || c == Call::CreateBeside || c == Call::Write ||
         c == Call::Sync || c == Call::SyncFolder || c == Call::RenameOver || c == Call::Truncate;
}

}  // namespace

// The kind is the text before the first space, or the whole line if it has none; a word not in
// kLogWords is not counted. A kind that never occurs gets no entry, so every count returned is at
// least 1.
std::map<Call, int> count_calls(const std::vector<std::string>& log) {
  std::map<Call, int> counts;
  for (const std::string& line : log) {
    const std::string_view word = std::string_view(line).substr(0, line.find(' '));
    for (const KindName& k : kLogWords)
      if (k.word == word) ++counts[k.call];
  }
  return counts;
}

std::vector<SweepCase> sweep_cases(const std::map<Call, int>& counts, int stride,
                                   FaultPlan::Target target) {
  if (stride < 1) stride = 1;
  std::vector<SweepCase> cases;
  for (const auto& [call, count] : counts) {
    std::vector<int> nths;
    // With count 10 and stride 4 this gives 1, 5, 9, and the next line adds 10; with count 9 the
    // last call is already there and is not repeated. Each count must be at least 1, or nths would
    // be empty when back() is called.
    for (int n = 1; n <= count; n += stride) nths.push_back(n);
    if (nths.back() != count) nths.push_back(count);
    for (int nth : nths) {
      std::vector<FaultPlan> plans;
      FaultPlan p;
      p.target = target;
      p.kind = FaultPlan::Kind::Error;
      p.call = call;
      p.nth = nth;
      p.error = EIO;
      // push_back copies p, so the steps below can change its error or kind for the next plan
      // without touching those already stored.
      plans.push_back(p);
      if (can_fill(call)) {
        p.error = ENOSPC;
        plans.push_back(p);
      }
      // Another program holding the file opened.
      if (call == Call::OpenShared || call == Call::OpenExclusive) {
        p.error = platform::kLockConflict;
        plans.push_back(p);
      }
      if (call == Call::Write) {
        p.kind = FaultPlan::Kind::CutWrite;
        p.error = 0;
        plans.push_back(p);
      }
      // Each plan becomes six cases, once or persistent times three answers. A write has three
      // plans here, so 18 cases, and the three below bring it to 21 for each nth; a read has 6.
      for (FaultPlan plan : plans) {
        for (bool persistent : {false, true}) {
          plan.persistent = persistent;
          for (Answers a : {Answers::Default, Answers::Retry, Answers::Quit})
            cases.push_back({plan, a});
        }
      }
      if (call == Call::Write) {
        // p still has its own persistent value here, because the loop above changed only copies.
        FaultPlan full = p;
        full.kind = FaultPlan::Kind::ShortThenFull;
        full.error = 0;
        for (Answers a : {Answers::Default, Answers::Retry, Answers::Quit}) cases.push_back({full, a});
      }
    }
  }
  return cases;
}

void sweep_harness(Harness& harness, const std::string& folder, int stride, SweepTotals* totals,
                   const std::function<void(const Violation&)>& seen) {
  // The log is kept for this run alone, as the counts are taken from it; the empty plan injects no
  // fault.
  const RunRecord clean = harness.run(FaultPlan{}, Answers::Quit, /*keep_log=*/true);
  ++totals->runs;
  auto note = [&](const SweepCase& c, const RunRecord& r) {
    for (const std::string& why : harness.violations(r)) {
      Violation v{folder, c, why, r.error_output};
      // seen gets the violation before it is moved into totals, which leaves v without its
      // contents.
      if (seen) seen(v);
      totals->violations.push_back(std::move(v));
    }
  };
  note(SweepCase{FaultPlan{}, Answers::Quit}, clean);
  // Generous: a run that retries and defaults its way through many
  // failures still ends within a few times the undisturbed run's calls.
  harness.set_call_cap(20 * clean.calls + 10'000);
  totals->counts.emplace_back(folder, CallCounts{count_calls(clean.log), count_calls(clean.state_log)});
  // This refers into the totals->counts vector, so nothing may be appended there while it is in
  // use.
  const CallCounts& counts = totals->counts.back().second;
  std::vector<SweepCase> cases = sweep_cases(counts.folder, stride);
  // An empty state log gives empty counts and so no state cases.
  const std::vector<SweepCase> state_cases = sweep_cases(counts.state, stride, FaultPlan::Target::State);
  cases.insert(cases.end(), state_cases.begin(), state_cases.end());
  for (const SweepCase& c : cases) {
    note(c, harness.run(c.plan, c.answers));
    ++totals->runs;
  }
}

void sweep_folder(Backend& backend, const std::string& folder, const Files& before, int stride,
                  SweepTotals* totals, const std::function<void(const Violation&)>& seen,
                  Entry entry, Check check) {
  Harness harness(backend, before, std::move(entry), std::move(check));
  sweep_harness(harness, folder, stride, totals, seen);
}

}  // namespace confmerge::sweep
