// What a run keeps outside the folder, end to end: the next run and --undo
// trust only what the state shows happened; a failure in keeping or reading
// it is reported, never taken for "nothing kept"; the state folder must be
// the user's own; a moved folder keeps its history.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/state_paths.h"
#include "e2e_merge_support.h"
#include "e2e_promise_support.h"
#include "e2e_state_support.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

struct StateTest : ::testing::Test {
  ScratchDir dir;    // the environment's folder
  ScratchDir state;  // $XDG_STATE_HOME
  void SetUp() override { copy_folder(source_path("examples"), dir.path()); }
  RunResult run(const std::vector<std::string>& args = {}) {
    return run_program_args(dir.path(), args, "", state.path());
  }
};

// The outputs of one undisturbed first run on examples/ with CONFIG.BAK as
// `bak`: what any later run from the same setup files must come to.
Snapshot reference_outputs(const std::string& bak) {
  ScratchDir fresh, fresh_state;
  copy_folder(source_path("examples"), fresh.path());
  fresh.write("CONFIG.BAK", bak);
  EXPECT_EQ(run_program_args(fresh.path(), {}, "", fresh_state.path()).status, 0);
  return snapshot(fresh);
}

std::string without_line(std::string text, const std::string& line) {
  const std::size_t at = text.find(line + "\r\n");
  EXPECT_NE(at, std::string::npos) << line;
  if (at != std::string::npos) text.erase(at, line.size() + 2);
  return text;
}

// After a first run and an edit of CONFIG.BAK, the replacement of
// `output` fails and is given up (Default, status 1); then a run with
// nothing changed since must come to what an undisturbed run comes to.
void expect_the_next_run_to_finish_it(StateTest& t, const std::string& output) {
  ASSERT_EQ(t.run().status, 0);
  const std::string bak = without_line(t.dir.read("CONFIG.BAK"), "COLS = 100");
  t.dir.write("CONFIG.BAK", bak);
  const InProcessRun failed =
      run_in_process(t.dir.path(), t.state.path(), FailOneCall::Op::RenameOver, output, EIO, "d");
  ASSERT_TRUE(failed.fired);
  ASSERT_EQ(failed.status, 1) << failed.err;

  const RunResult next = t.run();
  EXPECT_EQ(next.status, 0) << next.err;
  const Snapshot expected = reference_outputs(bak);
  const Snapshot now = snapshot(t.dir);
  for (const std::string& name : kOutputs) EXPECT_EQ(entry(now, name), entry(expected, name)) << name;
  EXPECT_EQ(now.at("CONFIG.TXT").find("COLS = 100"), std::string::npos);
}

// A run whose replacement of CONFIG.TXT fails after the state was kept must
// not make the next run take the last result for the setup's file: the
// next run comes to what an undisturbed run comes to.
TEST_F(StateTest, AFailedReplaceLeavesTheNextRunMergingFromTheSetupFiles) {
  expect_the_next_run_to_finish_it(*this, "CONFIG.TXT");
}

// A run after one that changed something, with nothing changed since, does
// not merge again: the outputs are left as they are, not even replaced by
// the same bytes. Any byte changed in what that run read or wrote gets a
// real merge (seen here as the replacement of CONFIG.TXT being attempted).
TEST_F(StateTest, OnlyARunWithNothingChangedSinceTheLastIsSpared) {
  struct Case {
    const char* what;
    const char* file;  // "" for nothing changed
    bool merges;
  };
  const Case cases[] = {
      {"nothing changed", "", false},
      {"CONFIG.BAK", "CONFIG.BAK", true},
      {"AUTOEXEC.BAK", "AUTOEXEC.BAK", true},
      {"CONFIG.TXT", "CONFIG.TXT", true},
      {"CONFIG_C.TXT", "CONFIG_C.TXT", true},
      {"AUTOEXEC.TXT", "AUTOEXEC.TXT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir folder, home;
    copy_folder(source_path("examples"), folder.path());
    ASSERT_EQ(run_program_args(folder.path(), {}, "", home.path()).status, 0);
    if (*c.file != 0) folder.write(c.file, folder.read(c.file) + "rem one more line\r\n");
    struct stat before;
    ASSERT_EQ(stat((folder.path() + "/CONFIG.TXT").c_str(), &before), 0);

    const InProcessRun again =
        run_in_process(folder.path(), home.path(), FailOneCall::Op::RenameOver, "CONFIG.TXT", EIO, "");
    EXPECT_EQ(again.fired, c.merges) << again.err;
    if (!c.merges) {
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(again.err, "");
      struct stat after;
      ASSERT_EQ(stat((folder.path() + "/CONFIG.TXT").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
}

// A run that gave a step up left an output that is no result: the next
// run, with nothing changed, merges and finishes it.
TEST_F(StateTest, ARunAfterOneThatGaveAStepUpMergesAgain) {
  // CONFIG.TXT is replaced; CONFIG_C.TXT is given up.
  expect_the_next_run_to_finish_it(*this, "CONFIG_C.TXT");
}

// A run that ends before it replaces anything leaves --undo on the last run
// that did.
TEST_F(StateTest, ARunThatReplacedNothingLeavesUndoOnTheRunBefore) {
  const Snapshot original = snapshot(dir);
  ASSERT_EQ(run().status, 0);
  // Edited, so that the run below would change CONFIG.TXT.
  dir.write("CONFIG.BAK", without_line(dir.read("CONFIG.BAK"), "COLS = 100"));
  const Snapshot edited = snapshot(dir);
  const InProcessRun quit =
      run_in_process(dir.path(), state.path(), FailOneCall::Op::RenameOver, "CONFIG.TXT", EIO, "");
  ASSERT_TRUE(quit.fired);
  ASSERT_EQ(quit.status, 1) << quit.err;

  const RunResult undo = run({"--undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  Snapshot expected = original;
  expected["CONFIG.BAK"] = edited.at("CONFIG.BAK");
  EXPECT_EQ(snapshot(dir), expected);
}

// A kept setup file that cannot be read is a failure, said and not taken
// for "no copy": the run ends (Quit at the end of input) with the outputs as
// they were, and the kept file is still there for the next run.
TEST_F(StateTest, AnUnreadableKeptSetupFileIsReportedNotIgnored) {
  ASSERT_EQ(run().status, 0);
  const std::string folder = state_folder_of(state.path());
  ASSERT_FALSE(folder.empty());
  const std::string kept = kept_setup_file(folder, "AUTOEXEC.TXT");
  ASSERT_FALSE(kept.empty());
  // A folder in its place: unreadable as a file, whoever runs the program.
  const std::string saved = kept + ".saved";
  ASSERT_EQ(std::rename(kept.c_str(), saved.c_str()), 0);
  ASSERT_EQ(mkdir(kept.c_str(), 0700), 0);
  const Snapshot before = snapshot(dir);

  const RunResult r = run();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Error BACKUP/"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Read error: '" + kept + "'"), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(dir), before);

  ASSERT_EQ(rmdir(kept.c_str()), 0);
  ASSERT_EQ(std::rename(saved.c_str(), kept.c_str()), 0);
  const RunResult again = run();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(snapshot(dir), before);  // a second run changes nothing
}

// A failure in reading an output the run keeps first is reported with its
// cause, and Retry tries again.
TEST_F(StateTest, AFailureToReadAnOutputForKeepingIsReportedAndRetried) {
  const InProcessRun r =
      run_in_process(dir.path(), state.path(), FailOneCall::Op::OpenShared, "CONFIG.TXT", EIO, "r");
  ASSERT_TRUE(r.fired);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Error BACKUP/"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": CONFIG.TXT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(DOS Error 30)"), std::string::npos) << r.err;
  const Snapshot expected = reference_outputs(read_source("examples/CONFIG.BAK"));
  EXPECT_EQ(snapshot(dir), expected);
}

// The state folder and the folder above it must be the user's own and not
// open to others' writes; otherwise the run is refused, naming it, before
// anything is read or written.
TEST_F(StateTest, AStateFolderOthersMayWriteIsRefused) {
  const std::string root = state.path() + "/confmerge";
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  ASSERT_EQ(chmod(root.c_str(), 0777), 0);
  const Snapshot before = snapshot(dir);
  const RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'" + root + "'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("chmod"), std::string::npos) << r.err;
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_TRUE(std::filesystem::is_empty(root));
}

// What the state keeps of a private file is private too.
TEST_F(StateTest, KeptCopiesAreNoMoreOpenThanTheirSource) {
  ASSERT_EQ(chmod(dir.file("CONFIG.TXT").c_str(), 0600), 0);
  ASSERT_EQ(chmod(dir.file("AUTOEXEC.TXT").c_str(), 0600), 0);
  ASSERT_EQ(run().status, 0);
  const std::string folder = state_folder_of(state.path());
  ASSERT_FALSE(folder.empty());
  for (const auto& [path, bytes] : files_under(folder)) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << path;
  }
}

// A folder moved on the same file system keeps its history: --undo works
// in it, and a second run after an edit of CONFIG.BAK merges into the
// setup's files.
TEST_F(StateTest, AMovedFolderKeepsItsHistory) {
  ScratchDir parent;
  const std::string first = parent.file("f"), moved = parent.file("g");
  std::filesystem::create_directory(first);
  copy_folder(source_path("examples"), first);
  ASSERT_EQ(run_program_args(first, {}, "", state.path()).status, 0);
  ASSERT_EQ(std::rename(first.c_str(), moved.c_str()), 0);

  const std::string bak = without_line(read_source("examples/CONFIG.BAK"), "COLS = 100");
  std::ofstream(moved + "/CONFIG.BAK", std::ios::binary) << bak;
  const RunResult second = run_program_args(moved, {}, "", state.path());
  EXPECT_EQ(second.status, 0) << second.err;
  std::ifstream merged(moved + "/CONFIG.TXT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(merged), {}),
            reference_outputs(bak).at("CONFIG.TXT"));

  const RunResult undo = run_program_args(moved, {"--undo"}, "", state.path());
  EXPECT_EQ(undo.status, 0) << undo.err;
}

// The state version 1.1.0 leaves after one run on examples/: under the key
// of the folder's real path, its outputs kept whole, what it wrote kept
// whole, UNDO naming generation 1.
void lay_out_earlier_state(const ScratchDir& dir, const std::string& state_home,
                           const Snapshot& merged) {
  const std::string real = std::filesystem::canonical(dir.path()).string();
  const std::string folder = state_home + "/confmerge/" + path_key(real);
  std::filesystem::create_directories(folder);
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  };
  put("folder", real + "\n");
  put("UNDO", "1\n");
  put("g1.record",
      "present 0644 AUTOEXEC.TXT -\npresent 0644 CONFIG.TXT -\nabsent - CONFIG_C.TXT -\n");
  for (const char* name : {"CONFIG.TXT", "AUTOEXEC.TXT"}) {
    put(std::string("g1.before.") + name, read_source(std::string("examples/") + name));
    put(std::string("setup.") + name, read_source(std::string("examples/") + name));
  }
  for (const std::string& name : kOutputs) put("wrote." + name, merged.at(name));
}

// A user who upgrades keeps what the last run of 1.1.0 kept: the next run
// merges from the setup's files it kept (not into its own last result), a
// preview reads them where they are, and the state is moved to the folder's
// identity and written in the new form by the first run that writes state;
// --undo still undoes.
TEST_F(StateTest, TheStateOfTheEarlierVersionIsReadAndConverted) {
  const Snapshot merged = reference_outputs(read_source("examples/CONFIG.BAK"));
  for (const std::string& name : kOutputs) dir.write(name, merged.at(name));
  lay_out_earlier_state(dir, state.path(), merged);

  const RunResult preview = run({"-n"});
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(preview.out, "");

  const std::string bak = without_line(dir.read("CONFIG.BAK"), "COLS = 100");
  dir.write("CONFIG.BAK", bak);
  const RunResult second = run();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(dir.read("CONFIG.TXT"), reference_outputs(bak).at("CONFIG.TXT"));

  const std::string folder = state_folder_of(state.path());
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(std::filesystem::path(folder).filename().string().rfind("id-", 0), 0u) << folder;
  for (const auto& [path, bytes] : files_under(folder)) {
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_TRUE(name != "UNDO" && name != "folder" && name.rfind("wrote.", 0) != 0) << name;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << path;
  }

  const RunResult undo = run({"--undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(dir.read("CONFIG.TXT"), merged.at("CONFIG.TXT"));
}

TEST_F(StateTest, TheEarlierVersionsLastRunCanBeUndone) {
  const Snapshot original = snapshot(dir);
  const Snapshot merged = reference_outputs(read_source("examples/CONFIG.BAK"));
  for (const std::string& name : kOutputs) dir.write(name, merged.at(name));
  lay_out_earlier_state(dir, state.path(), merged);
  const RunResult undo = run({"--undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(snapshot(dir), original);
  EXPECT_EQ(run({"--undo"}).err, "confmerge: nothing to undo in .\n");
}

}  // namespace
}  // namespace confmerge::testing
