// The fault sweep: its promise checker, its harness, and a spread sample of
// the sweep itself (every few calls of each kind, every fault and answer)
// on examples/ and on a generated folder. The whole sweep is
// scripts/sweep.sh.
#include <gtest/gtest.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e_promise_support.h"
#include "platform/env_wrapper.h"
#include "sweep/backed_run.h"
#include "sweep/folders.h"
#include "sweep/harness.h"
#include "sweep/sweep.h"

namespace confmerge::sweep {
namespace {

using platform::Call;

// --- the promise checker, on made-up folders ------------------------------

// A stand-in for the program: the outputs name the inputs they came from.
Files made_up_result(const Files& in) {
  Files out = in;
  out["CONFIG.TXT"] = "merged " + in.at("CONFIG.BAK") + "+" + in.at("CONFIG.TXT");
  out["CONFIG_C.TXT"] = "coded " + in.at("CONFIG.BAK");
  out["AUTOEXEC.TXT"] = "script " + in.at("AUTOEXEC.BAK");
  return out;
}

const Files kBefore = {
    {"CONFIG.BAK", "old"}, {"CONFIG.TXT", "new"}, {"AUTOEXEC.BAK", "s"}, {"AUTOEXEC.TXT", "t"}};

TEST(SweepPromiseTest, FlagsEachBrokenRuleAndOnlyThose) {
  const Files done = made_up_result(kBefore);
  Files no_bak = kBefore;
  no_bak["CONFIG.BAK"] = "";
  Files done_without_bak = made_up_result(no_bak);
  done_without_bak["CONFIG.BAK"] = "old";  // read as empty, still there
  auto with = [](Files f, const std::string& name, const std::string& bytes) {
    f[name] = bytes;
    return f;
  };
  auto without = [](Files f, const std::string& name) {
    f.erase(name);
    return f;
  };
  struct Case {
    const char* what;
    Outcome outcome;
    std::string violation;  // "" for none; else a part of the one expected
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, int status, unsigned emptied, unsigned held, bool endless,
                 Files after, std::string violation) {
    Outcome o;
    o.status = status;
    o.emptied = emptied;
    o.held_outputs = held;
    o.endless = endless;
    o.after = std::move(after);
    cases.push_back(Case{what, std::move(o), std::move(violation)});
  };
  add("complete run", 0, 0, 0, false, done, "");
  add("Quit with nothing replaced, work files kept", 1, 0, 0, false,
      with(kBefore, "conf_old.dbf", "x"), "");
  add("Quit after one output was replaced", 1, 0, 0, false,
      with(kBefore, "CONFIG.TXT", done.at("CONFIG.TXT")), "");
  add("status 0 with an output as before", 0, 0, 0, false, without(done, "CONFIG_C.TXT"),
      "status 0, but an output is not the complete result");
  add("half an output", 1, 0, 0, false, with(kBefore, "CONFIG.TXT", "merged ol"),
      "CONFIG.TXT is neither as before");
  add("an output removed", 1, 0, 0, false, without(kBefore, "AUTOEXEC.TXT"),
      "AUTOEXEC.TXT is neither as before");
  add("an input changed", 1, 0, 0, false, with(kBefore, "AUTOEXEC.BAK", ""),
      "AUTOEXEC.BAK changed");
  add("status 0 with a work file left", 0, 0, 0, false, with(done, "CONFIG.TMP", "x"),
      "work files are left: CONFIG.TMP");
  add("CONFIG.BAK given up: the result without it", 0, 1, 0, false, done_without_bak, "");
  add("CONFIG.BAK not given up: that result is wrong", 0, 0, 0, false, done_without_bak,
      "CONFIG.TXT is neither as before");
  add("CONFIG.BAK given up: the full result is wrong", 0, 1, 0, false, done,
      "CONFIG.TXT is neither as before");
  add("an output another program holds stays as it was", 0, 0, 0b100, false,
      with(done, "AUTOEXEC.TXT", "t"), "");
  add("a run the harness stopped", 143, 0, 0, true, kBefore, "did not end by itself");
  add("another status", 2, 0, 0, false, kBefore, "status 2");
  for (const Case& c : cases) {
    Promise promise(kBefore, [](const Files& f, int* status) {
      *status = 0;
      return made_up_result(f);
    });
    const std::vector<std::string> v = promise.violations(c.outcome);
    std::string all;
    for (const std::string& s : v) all += s + "; ";
    if (c.violation.empty()) {
      EXPECT_TRUE(v.empty()) << c.what << ": " << all;
    } else {
      EXPECT_NE(all.find(c.violation), std::string::npos) << c.what << ": " << all;
    }
  }
}

TEST(SweepPromiseTest, MakesEachCompleteResultOnceAndIgnoresAbsentInputs) {
  int runs = 0;
  Files without_autoexec = kBefore;
  without_autoexec.erase("AUTOEXEC.BAK");
  Promise promise(without_autoexec, [&](const Files& f, int* status) {
    ++runs;
    *status = 0;
    Files out = f;
    out["CONFIG_C.TXT"] = f.at("CONFIG.BAK");
    return out;
  });
  EXPECT_EQ(promise.complete(0).at("CONFIG_C.TXT"), "old");
  EXPECT_EQ(promise.complete(0b1).at("CONFIG_C.TXT"), "");
  EXPECT_EQ(runs, 2);
  // AUTOEXEC.BAK (bit 2) is absent: giving it up changes nothing.
  EXPECT_EQ(&promise.complete(0b101), &promise.complete(0b1));
  EXPECT_EQ(promise.complete(0b100).count("AUTOEXEC.BAK"), 0u);
  EXPECT_EQ(runs, 2);
}

// --- the cases of the sweep -------------------------------------------------

TEST(SweepCasesTest, SpreadOverCallsWithEveryFaultTheCallCanMeet) {
  const std::vector<SweepCase> cases = sweep_cases({{Call::Write, 5}, {Call::Erase, 2}}, 3);
  std::map<std::string, int> seen;
  for (const SweepCase& c : cases) ++seen[c.plan.describe() + " " + name_of(c.answers)];
  for (const SweepCase& c : cases) EXPECT_EQ(seen[c.plan.describe() + " " + name_of(c.answers)], 1);
  // Writes 1 and 4, and the last (5); erases 1 and 2 (the last).
  for (const char* plan : {"write #1 EIO once", "write #4 ENOSPC from then on",
                           "write #5 cut short once", "erase #2 EIO from then on"})
    for (const char* answers : {"Default", "Retry", "Quit"})
      EXPECT_EQ(seen[std::string(plan) + " " + answers], 1) << plan << " " << answers;
  EXPECT_EQ(seen.count("write #2 EIO once Quit"), 0u);
  EXPECT_EQ(seen.count("erase #1 ENOSPC once Quit"), 0u);  // no disk to fill
  // Writes also cut short then a full disk (once only: it goes on by itself).
  EXPECT_EQ(cases.size(), 3u * 3 * 2 * 3 + 3u * 3 + 2u * 1 * 2 * 3);
  EXPECT_EQ(seen["write #4 cut short, then a full disk Retry"], 1);
}

// --- the harness on the program -------------------------------------------

// A backend whose file system can be told to lie: once armed, the
// replacement of CONFIG.TXT gets only half of each write, though the whole
// is reported written.
class LyingBackend final : public Backend {
 public:
  bool armed = false;
  std::unique_ptr<platform::Env> make_env() override {
    return std::make_unique<Liar>(inner_->make_env(), armed);
  }
  void reset(const Files& files) override { inner_->reset(files); }
  Files files() override { return inner_->files(); }

 private:
  class Liar final : public platform::EnvWrapper {
   public:
    Liar(std::unique_ptr<platform::Env> target, bool armed)
        : EnvWrapper(std::move(target)), armed_(armed) {}
    std::unique_ptr<platform::File> create_beside(std::string_view t, std::string_view name,
                                                  int* error) override {
      auto f = EnvWrapper::create_beside(t, name, error);
      if (!f || !armed_ || t != "CONFIG.TXT") return f;
      return std::make_unique<HalfFile>(std::move(f));
    }

   private:
    bool armed_;
  };
  class HalfFile final : public platform::File {
   public:
    explicit HalfFile(std::unique_ptr<platform::File> f) : f_(std::move(f)) {}
    platform::IoResult read_at(std::uint64_t o, void* b, std::size_t n) override {
      return f_->read_at(o, b, n);
    }
    platform::IoResult write_at(std::uint64_t o, const void* b, std::size_t n) override {
      f_->write_at(o, b, n / 2);
      return {n, 0};
    }
    std::int64_t length(int* e) override { return f_->length(e); }
    int truncate(std::uint64_t len) override { return f_->truncate(len); }
    int sync() override { return f_->sync(); }
    int status(platform::Status* out) override { return f_->status(out); }
    int set_mode(unsigned mode) override { return f_->set_mode(mode); }

   private:
    std::unique_ptr<platform::File> f_;
  };
  std::unique_ptr<Backend> inner_ = make_mem_backend();
};

TEST(SweepHarnessTest, CatchesAPlatformThatLosesBytesSilently) {
  LyingBackend backend;
  Harness harness(backend, example_folder(CONFMERGE_SOURCE_DIR));
  backend.armed = true;
  const RunRecord r = harness.run(FaultPlan{}, Answers::Quit);
  backend.armed = false;
  EXPECT_EQ(r.outcome.status, 0);
  std::string all;
  for (const std::string& s : harness.violations(r)) all += s + "; ";
  EXPECT_NE(all.find("CONFIG.TXT is neither as before"), std::string::npos) << all;
  EXPECT_NE(all.find("status 0, but an output is not the complete result"), std::string::npos)
      << all;
}

// The nth open_shared of a clean run that opens `name`.
int nth_open_of(Harness& harness, const std::string& name) {
  int n = 0;
  for (const std::string& line : harness.run(FaultPlan{}, Answers::Quit, true).log) {
    if (line.rfind("open_shared ", 0) != 0) continue;
    ++n;
    if (strcasecmp(line.c_str() + 12, name.c_str()) == 0) return n;
  }
  return 0;
}

TEST(SweepHarnessTest, AnInputGivenUpOrHeldIsReadAsEmpty) {
  auto backend = make_mem_backend();
  Harness harness(*backend, example_folder(CONFMERGE_SOURCE_DIR));
  const int nth = nth_open_of(harness, "CONFIG.BAK");
  ASSERT_GT(nth, 0);
  for (int error : {ENOENT, platform::kLockConflict}) {
    FaultPlan plan;
    plan.kind = FaultPlan::Kind::Error;
    plan.call = Call::OpenShared;
    plan.nth = nth;
    plan.error = error;
    const RunRecord r = harness.run(plan, Answers::Default);
    EXPECT_EQ(r.outcome.emptied, 1u) << plan.describe() << "\n" << r.error_output;
    EXPECT_EQ(r.outcome.status, 0) << plan.describe() << "\n" << r.error_output;
    EXPECT_TRUE(harness.violations(r).empty()) << plan.describe();
    EXPECT_NE(r.outcome.after.at("CONFIG.TXT"), harness.promise().complete(0).at("CONFIG.TXT"));
  }
}

// --- a spread sample of the sweep -------------------------------------------

std::string first_violations(const SweepTotals& totals) {
  std::string shown;
  for (std::size_t i = 0; i < totals.violations.size() && i < 40; ++i) {
    const Violation& v = totals.violations[i];
    shown += "  " + v.folder + ": " + v.what.plan.describe() + ", answered " +
             name_of(v.what.answers) + ": " + v.why + "\n";
  }
  return shown;
}

void expect_no_violation(Backend& backend, const std::string& folder, const Files& files,
                         int stride) {
  SweepTotals totals;
  sweep_folder(backend, folder, files, stride, &totals);
  EXPECT_GT(totals.runs, 100u);
  EXPECT_TRUE(totals.violations.empty())
      << folder << ": " << totals.violations.size() << " violations in " << totals.runs
      << " runs; the first:\n"
      << first_violations(totals);
}

// Every third call of each kind (every ninth under the sanitizers), in
// memory; the real file system gets a sparser sample of its own.
constexpr int kStride = testing::kSanitizedBuild ? 9 : 3;

TEST(FaultSweepTest, ExampleFolderKeepsThePromise) {
  auto backend = make_mem_backend();
  expect_no_violation(*backend, "examples", example_folder(CONFMERGE_SOURCE_DIR), kStride);
}

TEST(FaultSweepTest, GeneratedFolderKeepsThePromise) {
  auto backend = make_mem_backend();
  expect_no_violation(*backend, "generated", generated_folder(300), kStride);
}

TEST(FaultSweepTest, ExampleFolderKeepsThePromiseOnTheRealFileSystem) {
  auto backend = make_posix_backend();
  expect_no_violation(*backend, "examples on disk", example_folder(CONFMERGE_SOURCE_DIR),
                      3 * kStride);
}

// The command line's runs, with the backups they keep, from each world (a
// first run, a second run merging from the setup's files the first kept,
// --undo, the dry run), the folder's calls and the state's failing in turn;
// after each, a clean run and a clean --undo.
TEST(FaultSweepTest, RunsWithBackupsKeepThePromiseAndTheirState) {
  auto backend = make_mem_backend();
  auto state = make_mem_backend(/*missing_when_empty=*/true);
  const BackedRuns runs("/nonexistent/confmerge-sweep");
  const Files before = example_folder(CONFMERGE_SOURCE_DIR);
  SweepTotals totals;
  for (const Scenario& s : runs.scenarios(*backend, *state, before)) {
    Harness harness(*backend, s.folder, s.entry, s.check, state.get(), s.state);
    harness.set_preview(s.preview);
    harness.set_merges(s.merges);
    sweep_harness(harness, s.name, 4 * kStride, &totals);
  }
  EXPECT_GT(totals.runs, 400u);
  EXPECT_TRUE(totals.violations.empty())
      << totals.violations.size() << " violations in " << totals.runs << " runs; the first:\n"
      << first_violations(totals);
}

// The second world merges anew into the setup's files the first run kept:
// a setting taken out of CONFIG.BAK gets the setup's line back.
TEST(FaultSweepTest, TheSecondWorldMergesIntoTheSetupsFiles) {
  auto backend = make_mem_backend();
  auto state = make_mem_backend(/*missing_when_empty=*/true);
  const BackedRuns runs("/nonexistent/confmerge-sweep");
  const std::vector<Scenario> worlds =
      runs.scenarios(*backend, *state, example_folder(CONFMERGE_SOURCE_DIR));
  const Scenario& second = worlds.at(1);
  Harness harness(*backend, second.folder, second.entry, {}, state.get(), second.state);
  const std::string merged = harness.promise().complete(0).at("CONFIG.TXT");
  EXPECT_NE(merged.find("COLS = 80\r\n"), std::string::npos) << merged;
  EXPECT_NE(merged.find("LINS = 44\r\n"), std::string::npos) << merged;
}

// The checks of what follows a run catch a state that lies: after a run
// whose record was lost, --undo takes the run's outputs for edits.
TEST(FaultSweepTest, CatchesAStateThatForgetsWhatTheRunWrote) {
  auto backend = make_mem_backend();
  auto state = make_mem_backend(/*missing_when_empty=*/true);
  const BackedRuns runs("/nonexistent/confmerge-sweep");
  const std::vector<Scenario> worlds =
      runs.scenarios(*backend, *state, example_folder(CONFMERGE_SOURCE_DIR));
  const Scenario& second = worlds.at(1);
  Harness harness(*backend, second.folder, second.entry, second.check, state.get(), second.state);
  RunRecord r = harness.run(FaultPlan{}, Answers::Quit);
  ASSERT_TRUE(harness.violations(r).empty());
  r.state_after = second.state;  // as if the second run had kept nothing
  std::string all;
  for (const std::string& v : harness.violations(r)) all += v + "; ";
  EXPECT_NE(all.find("the record does not name what it is now"), std::string::npos) << all;
  EXPECT_NE(all.find("a clean --undo after it ended with status 1"), std::string::npos) << all;
}

}  // namespace
}  // namespace confmerge::sweep
