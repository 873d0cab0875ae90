// Crash consistency: the built program, run on a folder at the size limit
// (a CONFIG.TXT of 9,999 lines), is killed with SIGKILL at many moments
// spread over its whole run, and at the moments each work file appears.
// After every kill:
// - CONFIG.BAK and AUTOEXEC.BAK are unchanged, and CONFIG.TXT, CONFIG_C.TXT
//   and AUTOEXEC.TXT are each as before the run or the complete result;
// - a second run, with the killed run's work files still in the folder,
//   ends with status 0 and shows nothing, and leaves no work file;
// - when the kill came before CONFIG.TXT was replaced, the second run's
//   outputs are exactly those of an uninterrupted run.
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_promise_support.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

using Clock = std::chrono::steady_clock;

class CrashTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Some 60 runs of the largest folder: minutes under the sanitizer,
    // whose own checks the other end-to-end tests give the program.
    if (kSanitizedBuild) return;
    inputs_ = large_folder();
    ScratchDir dir;
    lay_out_inputs(dir);
    before_ = snapshot(dir);
    RunResult r = run_program(dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The run's time: the shorter of two more runs (the first one warms
    // the caches; a long outlier would stretch the sweep past the end of
    // the runs it kills).
    for (int i = 0; i < 2; ++i) {
      ScratchDir timed;
      lay_out_inputs(timed);
      const auto start = Clock::now();
      ASSERT_EQ(run_program(timed.path()).status, 0);
      const auto took = Clock::now() - start;
      if (i == 0 || took < run_time_) run_time_ = took;
    }
    Snapshot result = snapshot(dir);
    // Every output changes, so that "as before" and "the result" differ.
    for (const std::string& name : kOutputs)
      ASSERT_NE(entry(*before_, name), entry(result, name)) << name;
    result_ = std::move(result);
  }

  static void lay_out_inputs(const ScratchDir& dir) {
    for (const auto& [name, bytes] : inputs_) dir.write(name, bytes);
  }

  // After a kill (`killed`: the kill ended the run, rather than the run
  // ending by itself first): the promise holds; a second run succeeds.
  // Gives the stage the kill left: 0 nothing replaced yet, 1 CONFIG.TXT
  // replaced, 2 every output replaced.
  static int check_after_kill(const ScratchDir& dir, bool killed) {
    const Snapshot now = snapshot(dir);
    EXPECT_EQ(promise_broken(*before_, *result_, now), "");
    const bool config_replaced = entry(now, "CONFIG.TXT") == entry(*result_, "CONFIG.TXT");
    if (!killed) {
      EXPECT_EQ(now, *result_) << "the run ended by itself";
    }

    RunResult again = run_program(dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    std::string extra;
    EXPECT_TRUE(only_user_files(dir, &extra)) << "left behind: " << extra;
    const Snapshot after = snapshot(dir);
    EXPECT_EQ(entry(after, "CONFIG.BAK"), entry(*before_, "CONFIG.BAK"));
    EXPECT_EQ(entry(after, "AUTOEXEC.BAK"), entry(*before_, "AUTOEXEC.BAK"));
    if (!config_replaced) {
      EXPECT_EQ(after, *result_) << "second run after an early kill";
    }
    if (!config_replaced) return 0;
    return entry(now, "AUTOEXEC.TXT") == entry(*result_, "AUTOEXEC.TXT") ? 2 : 1;
  }

  static inline std::map<std::string, std::string> inputs_;
  static inline std::optional<Snapshot> before_;
  static inline std::optional<Snapshot> result_;  // set once an uninterrupted run succeeded
  static inline Clock::duration run_time_{};
};

// Kills at k/N of an uninterrupted run's time, k = 0.5 .. N-0.5.
TEST_F(CrashTest, KilledAtMomentsSpreadOverTheRun) {
  if (kSanitizedBuild) GTEST_SKIP() << "run in the release build: too slow under the sanitizer";
  ASSERT_TRUE(result_.has_value()) << "no uninterrupted run to compare with";
  constexpr int kMoments = 20;
  int killed_runs = 0;
  int stages[3] = {};
  for (int k = 0; k < kMoments; ++k) {
    const auto delay = run_time_ * (2 * k + 1) / (2 * kMoments);
    SCOPED_TRACE(
        "kill after " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
        " ms of about " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(run_time_).count()) +
        " ms");
    ScratchDir dir;
    lay_out_inputs(dir);
    pid_t pid = start_program(dir.path());
    std::this_thread::sleep_for(delay);
    const bool killed = kill_program(pid);
    killed_runs += killed;
    ++stages[check_after_kill(dir, killed)];
  }
  std::printf(
      "run of %lld ms; %d of %d kills hit the run: %d before CONFIG.TXT was replaced, "
      "%d between, %d after AUTOEXEC.TXT was\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(run_time_).count()),
      killed_runs, kMoments, stages[0], stages[1], stages[2]);
  // The sweep has to have hit the run, not only its end.
  EXPECT_GE(killed_runs, kMoments / 2);
}

// Kills the moment a work file (or an output) appears: the steps of the
// run that leave something on disk. The folder is watched with inotify, so
// that a file that lives for a few microseconds (made and erased between
// two looks at the folder) is seen all the same.
TEST_F(CrashTest, KilledWhenEachWorkFileAppears) {
  if (kSanitizedBuild) GTEST_SKIP() << "run in the release build: too slow under the sanitizer";
  ASSERT_TRUE(result_.has_value()) << "no uninterrupted run to compare with";
  const char* const kMarks[] = {
      "conf_old.dbf", "conf_sor.dbf", "conf_upd.dbf", "conf_num.dbf", "CONFIG.TMP",
      "conf_con.dbf", "CONFIG_C.TXT", "1NW_echo.tmp", "5NW_edit.tmp", "autoexec.tmp",
  };
  for (const char* mark : kMarks) {
    SCOPED_TRACE(std::string("kill when ") + mark + " appears");
    ScratchDir dir;
    lay_out_inputs(dir);
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // Made (IN_CREATE) or renamed into place (IN_MOVED_TO), as an output is.
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    pid_t pid = start_program(dir.path());
    int wstatus = 0;
    bool seen = false, ended = false;
    alignas(inotify_event) char events[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
      struct pollfd p {watch, POLLIN, 0};
      poll(&p, 1, 1);
      ssize_t got;
      while (!seen && (got = read(watch, events, sizeof events)) > 0) {
        for (char* at = events; at < events + got;) {
          const auto* e = reinterpret_cast<const inotify_event*>(at);
          if (e->len > 0 && std::string(e->name) == mark) seen = true;
          at += sizeof(inotify_event) + e->len;
        }
      }
      // Once the run has ended, the events it left are read one last time.
      if (seen || ended) break;
      ended = waitpid(pid, &wstatus, WNOHANG) == pid;
    }
    close(watch);
    EXPECT_TRUE(seen) << "the run ended without making " << mark;
    const bool killed = !ended && kill_program(pid);
    check_after_kill(dir, killed);
  }
}

}  // namespace
}  // namespace confmerge::testing
