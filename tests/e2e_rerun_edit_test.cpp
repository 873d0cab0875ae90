// A rerun after the user edited an output keeps the edit: the merge reads
// the setup files the last run kept, never the edited output, and the
// output is merged three ways (the last run's result, the user's file,
// this run's result). End to end, with the program itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e_merge_support.h"
#include "e2e_promise_support.h"
#include "e2e_state_support.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

struct RerunEditTest : ::testing::Test {
  ScratchDir dir;    // the environment's folder
  ScratchDir state;  // $XDG_STATE_HOME
  void SetUp() override { copy_folder(source_path("examples"), dir.path()); }
  RunResult run(const std::vector<std::string>& args = {}) {
    return run_program_args(dir.path(), args, "", state.path());
  }
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each output, each kind of edit: the rerun (and its preview) leaves the
// edited output as the user left it and the other outputs as the first run
// made them, and a third run does the same.
TEST_F(RerunEditTest, AnEditOfAnyOutputSurvivesReruns) {
  struct Case {
    const char* output;
    const char* what;
    std::function<std::string(const std::string&)> edit;
  };
  const std::vector<Case> cases = {
      {"CONFIG.TXT", "a comment added",
       [](const std::string& t) { return "rem my own note\r\n" + t; }},
      {"CONFIG.TXT", "a setting changed",
       [](const std::string& t) { return replaced(t, "LINS = 32", "LINS = 43"); }},
      {"CONFIG.TXT", "a line removed",
       [](const std::string& t) { return replaced(t, "MOUSE = N\r\n", ""); }},
      {"CONFIG_C.TXT", "a comment added",
       [](const std::string& t) { return t + "rem sorted by hand\r\n"; }},
      {"CONFIG_C.TXT", "a setting changed",
       [](const std::string& t) { return replaced(t, "XMEM = 64", "XMEM = 32"); }},
      {"CONFIG_C.TXT", "a line removed",
       [](const std::string& t) { return replaced(t, "MOUSE = N\r\n", ""); }},
      {"AUTOEXEC.TXT", "a comment added",
       [](const std::string& t) {
         return replaced(t, "@echo off\r\n", "@echo off\r\nrem mine\r\n");
       }},
      {"AUTOEXEC.TXT", "a setting changed",
       [](const std::string& t) { return replaced(t, "SET TEMP=C:\\TEMP", "SET TEMP=D:\\TMP"); }},
      {"AUTOEXEC.TXT", "a line removed",
       [](const std::string& t) { return replaced(t, "SET OMBRELIN_READY=1\r\n", ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output) + ": " + c.what);
    ScratchDir folder, state_home;
    copy_folder(source_path("examples"), folder.path());
    ASSERT_EQ(run_program_args(folder.path(), {}, "", state_home.path()).status, 0);
    const Snapshot first = snapshot(folder);
    const std::string edited = c.edit(first.at(c.output));
    folder.write(c.output, edited);
    Snapshot expected = first;
    expected[c.output] = edited;

    const RunResult preview = run_program_args(folder.path(), {"-n"}, "", state_home.path());
    EXPECT_EQ(preview.status, 0) << preview.err;
    EXPECT_EQ(preview.out, "");  // nothing would change
    for (int rerun = 0; rerun < 2; ++rerun) {
      const RunResult r = run_program_args(folder.path(), {}, "", state_home.path());
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(snapshot(folder), expected) << "rerun " << rerun + 1;
    }
  }
}

// The case the edit used to be lost in: a comment added to AUTOEXEC.TXT
// made the rerun take the edited file for the setup's new one and drop the
// new path line. -v says the edit was kept.
TEST_F(RerunEditTest, ACommentAddedToTheScriptKeepsThePathLine) {
  ASSERT_EQ(run().status, 0);
  const std::string edited = "rem my own note\r\n" + dir.read("AUTOEXEC.TXT");
  dir.write("AUTOEXEC.TXT", edited);
  const RunResult r = run({"-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("AUTOEXEC.TXT"), edited);
  EXPECT_NE(edited.find("SET PATH=C:\\OMBRELIN\\DOS;C:\\OMBRELIN\\BIN"), std::string::npos);
  EXPECT_NE(r.err.find("AUTOEXEC.TXT: your edits since the last run are kept"), std::string::npos)
      << r.err;
}

// Once the setup has run again (it moves the last result to CONFIG.BAK and
// writes a fresh CONFIG.TXT), the output is the setup's new file, edited or
// not, and is merged as such.
TEST_F(RerunEditTest, AfterTheSetupRanAgainTheOutputIsTheSetupsFile) {
  ASSERT_EQ(run().status, 0);
  const std::string setup = read_source("examples/CONFIG.TXT");
  dir.write("CONFIG.BAK", dir.read("CONFIG.TXT"));
  dir.write("CONFIG.TXT", replaced(setup, "XMEM = 4", "XMEM = 8"));
  ASSERT_EQ(run().status, 0);
  const std::string result = dir.read("CONFIG.TXT");
  EXPECT_NE(result.find("XMEM = 64"), std::string::npos) << result;  // the user's, carried
  EXPECT_NE(result.find("COLS = 100"), std::string::npos) << result;
}

// When the last run's merge cannot be made again (its record names bytes
// this build does not make from the same files: another version), what
// the last run wrote is not known, and the edited output is left as the
// user left it; -v says why.
TEST_F(RerunEditTest, AnUnknownBaseLeavesTheEditedOutputAsItIs) {
  ASSERT_EQ(run().status, 0);
  const std::string folder = state_folder_of(state.path());
  ASSERT_FALSE(folder.empty());
  // The record as another version would have left it: its merge wrote
  // other bytes into CONFIG.TXT, which the user then edited.
  const std::string other = "rem another version's merge\r\n" + dir.read("CONFIG.TXT");
  std::string record_name;
  for (const auto& [path, bytes] : files_under(folder))
    if (path.size() > 7 && path.substr(path.size() - 7) == ".record") record_name = path;
  ASSERT_FALSE(record_name.empty());
  std::ifstream in(record_name, std::ios::binary);
  std::string record(std::istreambuf_iterator<char>(in), {});
  in.close();
  const std::size_t at = record.find("wrote CONFIG.TXT ");
  ASSERT_NE(at, std::string::npos);
  record.replace(at + 17, 32, std::string(32, 'a'));
  std::ofstream(record_name, std::ios::binary | std::ios::trunc) << record;
  const std::string edited = other + "rem and the user's\r\n";
  dir.write("CONFIG.TXT", edited);

  const RunResult r = run({"-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("CONFIG.TXT"), edited);
  EXPECT_NE(r.err.find("CONFIG.TXT: edited since the last run, whose result this run cannot"),
            std::string::npos)
      << r.err;
}

// A replace of the edited output that fails and is tried again keeps the
// edit all the same.
TEST_F(RerunEditTest, ARetriedReplaceKeepsTheEdit) {
  ASSERT_EQ(run().status, 0);
  const std::string edited = "rem my own note\r\n" + dir.read("CONFIG.TXT");
  dir.write("CONFIG.TXT", edited);
  const InProcessRun r =
      run_in_process(dir.path(), state.path(), FailOneCall::Op::RenameOver, "CONFIG.TXT", EIO, "r");
  ASSERT_TRUE(r.fired);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("CONFIG.TXT"), edited);
  EXPECT_EQ(run().status, 0);
  EXPECT_EQ(dir.read("CONFIG.TXT"), edited);
}

// The preview of a rerun that merges three ways shows what the run then
// makes: the user's comment kept, the run's own change in.
TEST_F(RerunEditTest, ThePreviewShowsTheMergedResult) {
  ScratchDir dir;  // of these files alone
  const auto write = [&](const std::string& name, const std::vector<std::string>& lines) {
    dir.write(name, crlf(lines));
  };
  const auto run = [&](const std::vector<std::string>& args = {}) {
    return run_program_args(dir.path(), args, "", state.path());
  };
  write("CONFIG.TXT", {"COLS = 80", "XMEM = 4096", "LINS = 25", "rem Mouse", "MOUSE = Y"});
  write("CONFIG.BAK", {"COLS = 100"});
  ASSERT_EQ(run().status, 0);
  dir.write("CONFIG.BAK", dir.read("CONFIG.TXT"));
  write("CONFIG.TXT", {"COLS = 80", "XMEM = 8192", "LINS = 25", "rem Mouse", "MOUSE = Y"});
  ASSERT_EQ(run().status, 0);
  write("CONFIG.TXT",
        {"rem mine", "COLS = 100", "XMEM = 4096", "LINS = 25", "rem Mouse", "MOUSE = Y"});
  const RunResult preview = run({"-n", "-3"});
  EXPECT_EQ(preview.status, 0) << preview.err;
  // CONFIG.TXT's own diff (CONFIG_C.TXT's, after it, has the same change).
  const std::string config_diff = preview.out.substr(0, preview.out.find("--- CONFIG_C.TXT"));
  EXPECT_NE(config_diff.find("-XMEM = 4096\r\n+XMEM = 8192\r\n"), std::string::npos)
      << preview.out;
  EXPECT_EQ(preview.out.find("-rem mine"), std::string::npos) << preview.out;
  const RunResult r = run({"-3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("CONFIG.TXT"),
            crlf({"rem mine", "COLS = 100", "XMEM = 8192", "LINS = 25", "rem Mouse", "MOUSE = Y"}));
  EXPECT_EQ(run({"-n", "-3"}).out, "");
}

}  // namespace
}  // namespace confmerge::testing
