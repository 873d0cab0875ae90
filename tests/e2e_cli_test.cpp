// The built program's command line: statuses and streams, the dry run, the
// report of -v, the backups and --undo, and a second run. Every test gives
// the program its own state folder ($XDG_STATE_HOME).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace confmerge::testing {
namespace {

// Runs the built program in `cwd` with `args`, standard input at its end.
RunResult run_with(const std::string& cwd, const std::vector<std::string>& args,
                   const std::string& state_home) {
  return run_program_args(cwd, args, "", state_home);
}

// Every entry of a folder with its bytes, mode and modification time.
std::map<std::string, std::string> snapshot(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.list()) {
    struct stat st;
    lstat(dir.file(name).c_str(), &st);
    files[name] = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + " " + dir.read(name);
  }
  return files;
}

unsigned mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct CliTest : ::testing::Test {
  ScratchDir dir;    // the environment's folder
  ScratchDir state;  // $XDG_STATE_HOME
  void SetUp() override { copy_folder(source_path("examples"), dir.path()); }
  RunResult run(const std::vector<std::string>& args) { return run_with(dir.path(), args, state.path()); }
};

TEST_F(CliTest, CommandLinesGiveStatusAndStreamsAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_starts;  // "" : nothing on standard output
    std::string err;         // exactly
  };
  const std::string try_help = "Try 'confmerge --help'.\n";
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: confmerge [OPTION]... [FOLDER]\n", ""},
      {{"-h", "no-such-folder"}, 0, "Usage: confmerge [OPTION]... [FOLDER]\n", ""},
      {{"--version"}, 0, "confmerge 1.1.0\n", ""},
      {{"-q"}, 2, "", "confmerge: invalid option -- 'q'\n" + try_help},
      {{"--force"}, 2, "", "confmerge: unrecognized option '--force'\n" + try_help},
      {{".", "."}, 2, "", "confmerge: extra operand '.'\n" + try_help},
      {{"--undo", "--dry-run"}, 2, "",
       "confmerge: --undo and --dry-run cannot be used together\n" + try_help},
      {{"no-such-folder"}, 1, "",
       "confmerge: cannot use folder 'no-such-folder': No such file or directory\n"},
      {{"CONFIG.BAK"}, 1, "", "confmerge: cannot use folder 'CONFIG.BAK': Not a directory\n"},
      {{""}, 1, "", "confmerge: cannot use folder '': No such file or directory\n"},
      {{"--undo"}, 1, "", "confmerge: nothing to undo in .\n"},
  };
  const auto before = snapshot(dir);
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << args;
    EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << args << r.out;
    if (c.out_starts.empty()) {
      EXPECT_EQ(r.out, "") << args;
    }
    EXPECT_EQ(r.err, c.err) << args;
    EXPECT_EQ(snapshot(dir), before) << args;
    EXPECT_TRUE(state.list().empty()) << args;
  }
  EXPECT_EQ(run({"--version"}).out, "confmerge 1.1.0\n");
}

// What the program writes on standard output must reach it: a full device
// or a closed stream is a failure (status 1), said on standard error, as GNU
// tools say it; nothing in the folder is touched by the preview either way.
TEST_F(CliTest, LostStandardOutputIsAFailure) {
  struct Case {
    std::string redirect;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"--help >/dev/full", 1, "confmerge: write error: No space left on device\n"},
      {"--version >&-", 1, "confmerge: write error: Bad file descriptor\n"},
      {"-n >/dev/full", 1, "confmerge: write error: No space left on device\n"},
      {"-n >&-", 1, "confmerge: write error: Bad file descriptor\n"},
      {"--help >/dev/null", 0, ""},
  };
  const auto before = snapshot(dir);
  ScratchDir logs;
  for (const Case& c : cases) {
    const std::string err_file = logs.file("err");
    const std::string command = "cd '" + dir.path() + "' && XDG_STATE_HOME='" + state.path() + "' '" +
                                CONFMERGE_BIN + "' " + c.redirect + " 2>'" + err_file + "' </dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << c.redirect;
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.redirect;
    EXPECT_EQ(logs.read("err"), c.err) << c.redirect;
    EXPECT_EQ(snapshot(dir), before) << c.redirect;
  }
}

// The report of -v is part of what the program writes: lost, it is a
// failure too, for a dry run and for a run.
TEST_F(CliTest, LostReportIsAFailure) {
  for (const char* args : {"-n -v", "-v"}) {
    const std::string command = "cd '" + dir.path() + "' && XDG_STATE_HOME='" + state.path() + "' '" +
                                CONFMERGE_BIN + "' " + args + " 2>/dev/full >/dev/null </dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << args;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << args;
  }
}

TEST_F(CliTest, FolderOperandRunsThereAsIfStartedThere) {
  ScratchDir elsewhere, here;
  copy_folder(source_path("examples"), here.path());
  ASSERT_EQ(run_with(here.path(), {}, state.path()).status, 0);
  const RunResult r = run_with(elsewhere.path(), {dir.path()}, state.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(elsewhere.list().empty());
  EXPECT_EQ(dir.list(), here.list());
  for (const char* out : {"CONFIG.TXT", "CONFIG_C.TXT", "AUTOEXEC.TXT"}) EXPECT_EQ(dir.read(out), here.read(out));
}

TEST_F(CliTest, DryRunShowsTheDiffAndChangesNothing) {
  const auto before = snapshot(dir);
  const RunResult r = run({"--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_TRUE(state.list().empty());

  // The diff is what a real run does, from each file as it was.
  ASSERT_EQ(run({}).status, 0);
  EXPECT_NE(r.out.find("--- CONFIG.TXT\n+++ CONFIG.TXT (merged)\n@@ -2,32 +2,32 @@\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n-COLS = 80\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n+COLS = 100\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n rem Screen\r\n"), std::string::npos);  // context
  const std::string created = "--- /dev/null\n+++ CONFIG_C.TXT (merged)\n@@ -0,0 +1,";
  ASSERT_NE(r.out.find(created), std::string::npos);
  EXPECT_NE(r.out.find("--- AUTOEXEC.TXT\n+++ AUTOEXEC.TXT (merged)\n"), std::string::npos);
  // Every line CONFIG_C.TXT gets is shown added, as the run wrote it.
  std::string added;
  std::size_t at = r.out.find('\n', r.out.find(created) + created.size()) + 1;
  while (at < r.out.size() && r.out[at] == '+') {
    std::size_t end = r.out.find('\n', at);
    added += r.out.substr(at + 1, end - at);
    at = end + 1;
  }
  EXPECT_EQ(added, dir.read("CONFIG_C.TXT"));

  // After the run there is nothing left to show.
  const RunResult again = run({"-n"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
}

TEST_F(CliTest, VerboseReportOnTheExamples) {
  std::ifstream in(source_path("tests/fixtures/cli/verbose_examples.txt"), std::ios::binary);
  const std::string fixture((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(fixture.empty());
  const RunResult dry = run({"-n", "-v"});
  EXPECT_EQ(dry.err, fixture);
  const RunResult real = run({"--verbose"});
  EXPECT_EQ(real.status, 0);
  EXPECT_EQ(real.out, "");
  EXPECT_EQ(real.err, fixture);
  // Without -v the run stays silent.
  const RunResult quiet = run({});
  EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST_F(CliTest, UndoPutsBackBytesAndModesAndRemovesWhatTheRunCreated) {
  chmod(dir.file("CONFIG.TXT").c_str(), 0640);
  chmod(dir.file("AUTOEXEC.TXT").c_str(), 0604);
  ASSERT_EQ(run({}).status, 0);
  ASSERT_TRUE(dir.exists("CONFIG_C.TXT"));

  const RunResult undo = run({"--undo"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out + undo.err, "");
  EXPECT_FALSE(dir.exists("CONFIG_C.TXT"));
  ScratchDir original;
  copy_folder(source_path("examples"), original.path());
  for (const std::string& name : original.list()) EXPECT_EQ(dir.read(name), original.read(name)) << name;
  EXPECT_EQ(mode_of(dir.file("CONFIG.TXT")), 0640u);
  EXPECT_EQ(mode_of(dir.file("AUTOEXEC.TXT")), 0604u);

  const RunResult twice = run({"--undo"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.err, "confmerge: nothing to undo in .\n");
}

TEST_F(CliTest, UndoRefusesAfterAnEditAndChangesNothing) {
  ASSERT_EQ(run({}).status, 0);
  dir.write("CONFIG_C.TXT", dir.read("CONFIG_C.TXT") + "MINE = 1\r\n");
  const auto after_edit = snapshot(dir);
  const RunResult undo = run({"--undo"});
  EXPECT_EQ(undo.status, 1);
  EXPECT_EQ(undo.err,
            "confmerge: cannot undo: CONFIG_C.TXT was changed since the last run wrote it; "
            "nothing was changed\n");
  EXPECT_EQ(snapshot(dir), after_edit);
}

TEST_F(CliTest, SecondRunChangesNothingAndAnEditedBakIsMergedAfresh) {
  ScratchDir original;
  copy_folder(source_path("examples"), original.path());
  ASSERT_EQ(run({}).status, 0);
  std::map<std::string, std::string> once;
  for (const std::string& name : dir.list()) once[name] = dir.read(name);
  ASSERT_EQ(run({}).status, 0);
  for (const std::string& name : dir.list()) EXPECT_EQ(dir.read(name), once[name]) << name;

  // CONFIG.BAK edited: one setting changed, one taken out. Merged into the
  // setup's file, the one taken out gets the setup's line back (merged into
  // the last result, it would stay as it was).
  std::string bak = dir.read("CONFIG.BAK");
  bak.replace(bak.find("COLS = 100"), 10, "COLS = 120");
  bak.erase(bak.find("FONT = QUILLION8\r\n"), 18);
  dir.write("CONFIG.BAK", bak);
  ASSERT_EQ(run({}).status, 0);
  std::string expected = once["CONFIG.TXT"];
  expected.replace(expected.find("COLS = 100"), 10, "COLS = 120");
  expected.replace(expected.find("FONT = QUILLION8"), 16, "FONT = DEFAULT");
  EXPECT_EQ(dir.read("CONFIG.TXT"), expected);

  // The setup wrote CONFIG.TXT again: it is the new file.
  std::string setup = original.read("CONFIG.TXT");
  setup.replace(setup.find("LINS = 25"), 9, "LINS = 26");
  setup += "NEWONE = 1\r\n";
  dir.write("CONFIG.TXT", setup);
  ASSERT_EQ(run({}).status, 0);
  EXPECT_NE(dir.read("CONFIG.TXT").find("NEWONE = 1\r\n"), std::string::npos);
  EXPECT_NE(dir.read("CONFIG.TXT").find("LINS = 32\r\n"), std::string::npos);

  // Undo puts back the file the setup wrote, and the next run merges it.
  ASSERT_EQ(run({"--undo"}).status, 0);
  EXPECT_EQ(dir.read("CONFIG.TXT"), setup);
}

}  // namespace
}  // namespace confmerge::testing
