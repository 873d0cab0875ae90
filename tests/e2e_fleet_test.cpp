// Many folders at once, as a script or a configuration tool drives the
// built program: several folders in one command (each under its own lock,
// a failure ending only its own), the --json result line of each, --check's
// status, and --answer. Every run has its own state folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/from_base64.h"
#include "support/locking_child.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

using nlohmann::json;

const std::vector<std::string> kOutputs = {"CONFIG.TXT", "CONFIG_C.TXT", "AUTOEXEC.TXT"};

// The JSON lines of standard output, each parsed.
std::vector<json> lines_of(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// The exact bytes of a text value: from its base64 key when it has one.
std::string bytes_of(const json& object, const std::string& key) {
  const std::string key64 = key + "_base64";
  return object.contains(key64) ? from_base64(object[key64]) : object[key].get<std::string>();
}

// The file a JSON diff entry turns `before` into: the hunks applied in
// order, each checked against the lines it keeps and removes.
std::string apply_hunks(const std::string& before, const json& entry) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < before.size();) {
    const std::size_t end = before.find('\n', at);
    const std::size_t next = end == std::string::npos ? before.size() : end + 1;
    lines.push_back(before.substr(at, next - at));
    at = next;
  }
  std::string after;
  std::size_t taken = 0;  // lines of `before` used so far
  for (const json& hunk : entry["hunks"]) {
    const std::size_t start = hunk["old_start"];
    const std::size_t first = hunk["old_lines"] == 0 ? start : start - 1;
    for (; taken < first; ++taken) after += lines.at(taken);
    for (const json& line : hunk["lines"]) {
      const std::string op = line["op"], text = bytes_of(line, "text");
      if (op != "+") {
        EXPECT_EQ(lines.at(taken++), text) << "a line the hunk keeps or removes";
      }
      if (op != "-") after += text;
    }
  }
  for (; taken < lines.size(); ++taken) after += lines[taken];
  return after;
}

struct FleetTest : ::testing::Test {
  ScratchDir root;   // the folders, named as given on the command line
  ScratchDir state;  // $XDG_STATE_HOME

  // A folder under root with the examples, less the files named.
  std::string folder(const std::string& name, const std::vector<std::string>& without = {}) {
    const std::string path = root.file(name);
    mkdir(path.c_str(), 0755);
    copy_folder(source_path("examples"), path);
    for (const std::string& file : without) unlink((path + "/" + file).c_str());
    return name;
  }
  std::string read(const std::string& name, const std::string& file) {
    std::ifstream in(root.file(name) + "/" + file, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<absent>";
  }
  std::map<std::string, std::string> outputs(const std::string& name) {
    std::map<std::string, std::string> files;
    for (const std::string& f : kOutputs) files[f] = read(name, f);
    return files;
  }
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return run_program_args(root.path(), args, input, state.path());
  }
};

// Three folders, the middle one without CONFIG.BAK: the others are merged
// as a run of their own merges them, the failure is answered Quit without
// reading standard input (the keys there would answer Default), its
// messages come after a line naming the folder, and the status is the
// worst.
TEST_F(FleetTest, SeveralFoldersAreEachRunAndAFailureEndsOnlyItsOwn) {
  folder("a");
  folder("b", {"CONFIG.BAK"});
  folder("c");
  folder("alone");
  ASSERT_EQ(run({"alone"}).status, 0);
  const auto b_before = outputs("b");

  const RunResult r = run({"a", "b", "c"}, "ddd");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(outputs("a"), outputs("alone"));
  EXPECT_EQ(outputs("c"), outputs("alone"));
  EXPECT_EQ(outputs("b"), b_before);
  EXPECT_EQ(r.err,
            "confmerge: 'b':\n"
            "Error TEXTIN/1001  Open error: config.bak (DOS Error 2)\n"
            "Called from APPEND_FROM_SDF(0)  \n"
            "Called from FIXUP_CONF(2)  \n"
            "Called from MAIN(2)  \n");

  // A folder that cannot be used is one more failure; all well is 0.
  const RunResult again = run({"a", "missing", "c"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err,
            "confmerge: 'missing':\n"
            "confmerge: cannot use folder 'missing': No such file or directory\n");
  EXPECT_EQ(run({"a", "c"}).status, 0);
}

// With -n over several folders the diff names each file under its folder,
// so that patch -p0 from where the command ran gives every folder's run.
TEST_F(FleetTest, PreviewOfSeveralFoldersPatchesThemAllFromWhereItRan) {
  folder("a");
  folder("b", {"AUTOEXEC.BAK"});
  folder("alone_a");
  folder("alone_b", {"AUTOEXEC.BAK"});
  ASSERT_EQ(run({"alone_a", "alone_b"}).status, 0);
  const RunResult preview = run({"-n", "a", "b"});
  ASSERT_EQ(preview.status, 0) << preview.err;
  EXPECT_NE(preview.out.find("--- a/CONFIG.TXT\n+++ a/CONFIG.TXT (merged)\n"), std::string::npos);
  EXPECT_NE(preview.out.find("--- /dev/null\n+++ b/CONFIG_C.TXT (merged)\n"), std::string::npos);
  root.write("preview.diff", preview.out);
  const std::string patch = "cd '" + root.path() + "' && patch -s -p0 <preview.diff";
  ASSERT_EQ(std::system(patch.c_str()), 0);
  EXPECT_EQ(outputs("a"), outputs("alone_a"));
  EXPECT_EQ(outputs("b"), outputs("alone_b"));
}

// --json of real runs: what changed, what -v tells, and a failure's fields.
TEST_F(FleetTest, JsonTellsChangesFactsAndFailures) {
  folder("a");
  folder("b", {"CONFIG.BAK"});
  const RunResult first = run({"--json", "a", "b"});
  ASSERT_EQ(first.status, 1);
  const std::vector<json> lines = lines_of(first.out);
  ASSERT_EQ(lines.size(), 2u) << first.out;

  const json& a = lines[0];
  EXPECT_EQ(a["folder"], "a");
  EXPECT_EQ(a["dry_run"], false);
  EXPECT_EQ(a["changed"], true);
  EXPECT_EQ(a["outputs"], json({{"CONFIG.TXT", "replaced"}, {"CONFIG_C.TXT", "created"},
                                {"AUTOEXEC.TXT", "replaced"}}));
  // The examples' facts, as the -v report tells them.
  EXPECT_EQ(a["config"]["carried_over"].size(), 17u);
  EXPECT_EQ(a["config"]["carried_over"][0], json({{"line", 4}, {"text", "COLS = 100"}, {"into", 5}}));
  const json low = {{"line", 12},        {"text", "LOW = 32"},   {"reason", "other_code"},
                    {"code", "LOW="},    {"other_line", 15},     {"other_text", "rem LOW = 0"},
                    {"other_code", "LOW "}, {"short_name", true}};
  EXPECT_NE(std::find(a["config"]["not_carried_over"].begin(), a["config"]["not_carried_over"].end(), low),
            a["config"]["not_carried_over"].end());
  EXPECT_EQ(a["autoexec"]["keyboard_and_ems"][1]["text"], "KEYB FI,850,C:\\DOS\\KEYBOARD.SYS");
  EXPECT_EQ(a["failures"], json::array());
  EXPECT_EQ(a["error"], nullptr);
  EXPECT_EQ(a["status"], 0);
  EXPECT_FALSE(a.contains("diff"));

  const json& b = lines[1];
  EXPECT_EQ(b["changed"], false);
  EXPECT_EQ(b["config"], nullptr);
  ASSERT_EQ(b["failures"].size(), 1u);
  EXPECT_EQ(b["failures"][0],
            json::parse(R"({"message": "Error TEXTIN/1001  Open error: config.bak",
                            "subsystem": "TEXTIN", "subcode": 1001, "description": "Open error",
                            "file": "config.bak", "operation": "", "dos_error": 2,
                            "called_from": [{"routine": "APPEND_FROM_SDF", "position": 0},
                                            {"routine": "FIXUP_CONF", "position": 2},
                                            {"routine": "MAIN", "position": 2}],
                            "answer": "quit"})"));
  EXPECT_EQ(b["error"], "Error TEXTIN/1001  Open error: config.bak (DOS Error 2)");
  EXPECT_EQ(b["status"], 1);

  // A second run writes the same bytes: nothing changed, and -v's facts
  // are told all the same.
  const json second = lines_of(run({"--json", "a"}).out).at(0);
  EXPECT_EQ(second["changed"], false);
  EXPECT_EQ(second["outputs"], json({{"CONFIG.TXT", "unchanged"}, {"CONFIG_C.TXT", "unchanged"},
                                     {"AUTOEXEC.TXT", "unchanged"}}));
  EXPECT_EQ(second["config"]["carried_over"].size(), 17u);
}

// --json -n: the diff's hunks applied to each file as it is give what the
// run writes, byte for byte, over lines of other encodings, line ends of
// every kind and a last line without an end; a folder name that is not
// UTF-8 comes back exactly from its base64 key.
TEST_F(FleetTest, JsonDiffAppliedToTheFilesGivesTheRun) {
  const std::string odd = "caf\xE9";  // Latin-1
  folder("plain");
  folder(odd);
  std::ofstream(root.file(odd) + "/CONFIG.BAK", std::ios::binary | std::ios::app)
      << "rem \xE9t\xE9 \xC3\xA9t\xC3\xA9\r\nCOLS = 90";
  std::ofstream(root.file(odd) + "/CONFIG.TXT", std::ios::binary | std::ios::app)
      << "rem caf\xE9\nLINS = 24\rFONT = X";
  for (const std::string& name : {std::string("plain"), odd}) {
    const RunResult preview = run({"--json", "-n", name});
    ASSERT_EQ(preview.status, 0) << preview.err;
    const json line = lines_of(preview.out).at(0);
    EXPECT_EQ(bytes_of(line, "folder"), name);
    EXPECT_EQ(line["dry_run"], true);
    EXPECT_EQ(line["changed"], true);
    const auto before = outputs(name);
    ASSERT_EQ(run({name}).status, 0);
    const auto after = outputs(name);
    std::map<std::string, std::string> applied = before;
    std::size_t shown_odd = 0;  // lines given in display form and base64
    for (const json& entry : line["diff"]) {
      const std::string file = bytes_of(entry, "file");
      EXPECT_EQ(entry["created"], before.at(file) == "<absent>") << file;
      applied[file] = apply_hunks(entry["created"] ? "" : before.at(file), entry);
      for (const json& hunk : entry["hunks"])
        for (const json& l : hunk["lines"])
          if (l.contains("text_base64")) {
            ++shown_odd;
            EXPECT_NE(l["text"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
          }
    }
    EXPECT_EQ(applied, after) << name;
    for (const std::string& f : kOutputs)
      EXPECT_EQ(line["outputs"][f], before.at(f) == "<absent>"   ? "created"
                                    : before.at(f) == after.at(f) ? "unchanged"
                                                                  : "replaced")
          << f;
    if (name == odd) {
      EXPECT_EQ(line["folder"], "caf\xEF\xBF\xBD");  // U+FFFD for the Latin-1 byte
      EXPECT_GT(shown_odd, 0u);
    } else {
      EXPECT_FALSE(line.contains("folder_base64"));
      EXPECT_EQ(shown_odd, 0u);
    }
  }
  // Once run, the preview has nothing to show.
  const RunResult again = run({"--json", "-n", odd});
  EXPECT_EQ(lines_of(again.out).at(0)["diff"], json::array());
  EXPECT_EQ(lines_of(again.out).at(0)["changed"], false);
}

// --check prints nothing: 0 nothing would change, 1 something would, 2 a
// failure; over several folders the worst. The folder is left as it was.
TEST_F(FleetTest, CheckTellsByItsStatusAlone) {
  folder("fresh");
  folder("done");
  folder("broken", {"CONFIG.BAK"});
  ASSERT_EQ(run({"done"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> cases = {
      {{"--check", "done"}, 0},           {{"--check", "fresh"}, 1},
      {{"--check", "broken"}, 2},         {{"--check", "done", "fresh"}, 1},
      {{"--check", "fresh", "broken", "done"}, 2}, {{"--check", "missing"}, 2},
      {{"--check", "-n", "done"}, 0},
  };
  const auto fresh = outputs("fresh");
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
  }
  EXPECT_EQ(outputs("fresh"), fresh);
  // With --json the lines are there, with the statuses --check gives.
  const std::vector<json> lines = lines_of(run({"--check", "--json", "done", "fresh"}).out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["status"], 0);
  EXPECT_EQ(lines[1]["status"], 1);
  EXPECT_EQ(lines[1]["changed"], true);
}

// --answer answers without asking: default where offered, retry three
// times then Quit, quit at once; each answer but Quit is told on standard
// error.
TEST_F(FleetTest, AnswerOptionAnswersEveryFailure) {
  folder("nobak", {"CONFIG.BAK"});
  const RunResult given_up = run({"--answer=default", "--json", "nobak"}, "q");
  EXPECT_EQ(given_up.status, 0) << given_up.err;
  EXPECT_EQ(given_up.err,
            "confmerge: answered Default: Error TEXTIN/1001  Open error: config.bak (DOS Error 2)\n");
  EXPECT_EQ(lines_of(given_up.out).at(0)["failures"][0]["answer"], "default");

  // A folder another run holds offers Retry and Quit only.
  folder("held");
  LockingChild holder(root.file("held"), LOCK_EX);
  ASSERT_TRUE(holder.locked());
  const std::string held_message = "Error FOLDER/1001  Open error: held (DOS Error 32)";
  for (const std::string answer : {"default", "retry", "quit"}) {
    const RunResult r = run({"--answer=" + answer, "held"}, "rrrr");
    EXPECT_EQ(r.status, 1) << answer;
    std::string expect;
    if (answer == "retry")
      for (int i = 1; i <= 3; ++i)
        expect += "confmerge: answered Retry (" + std::to_string(i) + " of 3): " + held_message + "\n";
    EXPECT_EQ(r.err.substr(0, expect.size()), expect) << answer;
    EXPECT_EQ(r.err.find("answered", expect.size()), std::string::npos) << answer << r.err;
  }
}

// A signal ends the whole command: the folder it came to stops, no later
// folder starts, and the status is 128 + the signal's number.
TEST_F(FleetTest, ASignalEndsTheWholeCommand) {
  std::vector<std::string> args = {"--json"};
  for (int i = 0; i < 60; ++i) args.push_back(folder("f" + std::to_string(i)));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  CommandWords command(CONFMERGE_BIN, args);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    if (!prepare_program_child(root.path(), state.path())) _exit(127);
    if (!freopen("/dev/null", "rb", stdin) || !freopen("/dev/null", "wb", stderr)) _exit(127);
    execv(CONFMERGE_BIN, command.argv());
    _exit(127);
  }
  close(out[1]);
  // The first folder's line, then the signal.
  std::string got;
  char c;
  while (got.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) got += c;
  kill(pid, SIGTERM);
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(out[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGTERM);
  const std::vector<json> lines = lines_of(got);
  ASSERT_LT(lines.size(), 60u);
  EXPECT_EQ(lines.front()["status"], 0);
  // No folder after the one the signal came to was started.
  std::size_t merged = 0;
  for (int i = 0; i < 60; ++i) merged += read("f" + std::to_string(i), "CONFIG_C.TXT") != "<absent>";
  EXPECT_LE(merged, lines.size() + 1);
}

}  // namespace
}  // namespace confmerge::testing
