// --undo end to end: it puts back what was there (a link stays a link), it
// never destroys an edit made since, and everything that stops it (an
// output another program holds, a damaged record, a signal, too little
// memory) is said, leaves each file whole, and keeps the record so that it
// can be tried again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_merge_support.h"
#include "e2e_promise_support.h"
#include "e2e_state_support.h"
#include "support/locking_child.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

struct UndoTest : ::testing::Test {
  ScratchDir dir;    // the environment's folder
  ScratchDir state;  // $XDG_STATE_HOME
  Snapshot original;
  void SetUp() override {
    copy_folder(source_path("examples"), dir.path());
    original = snapshot(dir);
  }
  RunResult run(const std::vector<std::string>& args = {},
                const std::function<void()>& in_child = nullptr) {
    return run_program_args(dir.path(), args, "", state.path(), in_child);
  }
};

// An output another program holds cannot be put back: that is said as
// such (not taken for an absent file), nothing is changed, and the undo
// can be made once the file is free.
TEST_F(UndoTest, AnOutputAnotherProgramHoldsIsSaidAndTheUndoKept) {
  ASSERT_EQ(run().status, 0);
  const Snapshot merged = snapshot(dir);
  {
    LockingChild holder(dir.file("CONFIG_C.TXT"), LOCK_EX);
    ASSERT_TRUE(holder.locked());
    const RunResult held = run({"--undo"});
    EXPECT_EQ(held.status, 1);
    EXPECT_NE(held.err.find("CONFIG_C.TXT"), std::string::npos) << held.err;
    EXPECT_NE(held.err.find("(DOS Error 32)"), std::string::npos) << held.err;
    EXPECT_EQ(snapshot(dir), merged);
  }
  const RunResult undo = run({"--undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(snapshot(dir), original);
}

// After a run that changed nothing, --undo still undoes the run that did,
// and only while the outputs are what that run wrote: an edit made in
// between is kept, and the undo refused.
TEST_F(UndoTest, AnEditKeptThroughARunThatChangedNothingIsNeverUndone) {
  ASSERT_EQ(run().status, 0);
  const std::string edited = dir.read("CONFIG.TXT") + "rem my own note\r\n";
  dir.write("CONFIG.TXT", edited);
  const RunResult rerun = run();
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  ASSERT_EQ(dir.read("CONFIG.TXT"), edited);  // nothing to change

  const RunResult undo = run({"--undo"});
  EXPECT_EQ(undo.status, 1);
  EXPECT_NE(undo.err.find("CONFIG.TXT was changed since"), std::string::npos) << undo.err;
  EXPECT_EQ(dir.read("CONFIG.TXT"), edited);
}

// An output that was a symbolic link is put back as that link; the file it
// points at was never written.
TEST_F(UndoTest, ALinkOutputIsPutBackAsALink) {
  ASSERT_EQ(mkdir(dir.file("setup").c_str(), 0755), 0);
  ASSERT_EQ(std::rename(dir.file("CONFIG.TXT").c_str(), dir.file("setup/CONFIG.TXT").c_str()), 0);
  ASSERT_EQ(symlink("setup/CONFIG.TXT", dir.file("CONFIG.TXT").c_str()), 0);
  ASSERT_EQ(run().status, 0);
  struct stat st;
  ASSERT_EQ(lstat(dir.file("CONFIG.TXT").c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));

  const RunResult undo = run({"--undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  ASSERT_EQ(lstat(dir.file("CONFIG.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  char target[64] = {};
  EXPECT_EQ(readlink(dir.file("CONFIG.TXT").c_str(), target, sizeof target - 1), 16);
  EXPECT_STREQ(target, "setup/CONFIG.TXT");
  EXPECT_EQ(dir.read("setup/CONFIG.TXT"), original.at("CONFIG.TXT"));
}

// A record that does not parse is said, naming it, by a run and by
// --undo; nothing is changed.
TEST_F(UndoTest, ADamagedRecordIsAMessageAndNothingChanges) {
  ASSERT_EQ(run().status, 0);
  const std::string folder = state_folder_of(state.path());
  ASSERT_FALSE(folder.empty());
  const std::string record = folder + "/g1.record";
  ASSERT_TRUE(std::ifstream(record).good());
  std::ofstream(record, std::ios::binary | std::ios::trunc) << "present zz CONFIG.TXT -\n";
  const Snapshot merged = snapshot(dir);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--undo"}, std::vector<std::string>{}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("'" + record + "'"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(dir), merged);
  }
}

// Too little memory for --undo is a message, never an abort; what is put
// back is put back whole.
TEST_F(UndoTest, TooLittleMemoryIsAMessage) {
  if (kSanitizedBuild)
    GTEST_SKIP() << "the sanitizer reserves far more address space than a limit allows";
  ASSERT_EQ(run().status, 0);
  const Snapshot merged = snapshot(dir);
  int reported = 0;
  for (rlim_t kib = 2048; kib <= 8192; kib += 128) {
    SCOPED_TRACE(std::to_string(kib) + " KiB of address space");
    const RunResult r = run({"--undo"}, [kib] {
      const rlimit limit{kib << 10, kib << 10};
      setrlimit(RLIMIT_AS, &limit);
    });
    // Too little to start at all: the loader gives up (status 127, which
    // the program never gives), or the C++ runtime cannot make even its
    // first exception, before any of the program's own work (the same for
    // any program of this size).
    if (r.status == 127) continue;
    if (r.status == -1 && r.err == "terminate called without an active exception\n") continue;
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
    if (r.status == 0) break;
    ++reported;
    EXPECT_NE(r.err.find("Not enough memory"), std::string::npos) << r.err;
    EXPECT_EQ(promise_broken(merged, original, snapshot(dir)), "");
  }
  EXPECT_GT(reported, 0);
  EXPECT_EQ(snapshot(dir), original);
}

// A signal ends --undo as it ends a run: status 128 + its number, every
// file whole, and the undo can be made again.
TEST_F(UndoTest, ASignalEndsItWithEveryFileWhole) {
  if (kSanitizedBuild) GTEST_SKIP() << "run in the release build: too slow under the sanitizer";
  // A long CONFIG.TXT, so that putting it back takes a while.
  {
    std::ofstream out(dir.file("CONFIG.TXT"), std::ios::binary | std::ios::app);
    const std::string block(1 << 20, 'x');
    out << "rem ";
    for (int i = 0; i < 256; ++i) out << block;
    out << "\r\n";
  }
  const std::string long_config = dir.read("CONFIG.TXT");
  ASSERT_EQ(run().status, 0);
  const std::string merged = dir.read("CONFIG.TXT");

  const std::vector<std::string> entries = dir.list();
  ScratchDir io;
  const pid_t pid = fork();
  if (pid == 0) {
    if (!prepare_program_child(dir.path(), state.path())) _exit(127);
    if (!freopen("/dev/null", "rb", stdin) || !freopen(io.file("err").c_str(), "wb", stderr))
      _exit(127);
    execl(CONFMERGE_BIN, CONFMERGE_BIN, "--undo", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once the copy being put back appears, the undo is under way.
  bool seen = false;
  for (int i = 0; i < 20'000'000 && !seen; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      FAIL() << "the undo ended before it was seen putting a file back";
    }
    for (const std::string& name : dir.list())
      if (name.rfind(".CONFIG.TXT.", 0) == 0) seen = true;
  }
  ASSERT_TRUE(seen);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << io.read("err");
  const std::string now = dir.read("CONFIG.TXT");
  EXPECT_TRUE(now == merged || now == long_config);
  EXPECT_EQ(dir.list(), entries);  // the copy being put back is gone

  const RunResult again = run({"--undo"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(dir.read("CONFIG.TXT") == long_config);
}

}  // namespace
}  // namespace confmerge::testing
