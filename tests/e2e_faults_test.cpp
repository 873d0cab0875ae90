// Faults end to end: the built program in a folder where something is
// wrong, with standard input at its end unless a row says otherwise. Each
// row of the table says what the user sees (exit status, what standard
// error shows, or that it shows nothing) and what is on disk afterwards.
// On disk, always: CONFIG.BAK and AUTOEXEC.BAK unchanged, and each output
// either as before or the result of a normal run (the reference run: the
// same folder without the fault, or with the fault's stated effect).
//
// Scenarios that need a file system of their own (a full disk, and a
// read-only folder when the tests run as root, who may write anywhere) mount
// a small tmpfs; without root they are skipped with a message, or use a
// folder without write permission instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_merge_support.h"
#include "e2e_promise_support.h"
#include "fuzz/text_checks.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

using Files = std::map<std::string, std::string>;

Files example_files() {
  Files f;
  for (const char* name : {"CONFIG.BAK", "CONFIG.TXT", "AUTOEXEC.BAK", "AUTOEXEC.TXT"})
    f[name] = read_source(std::string("examples/") + name);
  return f;
}

// A CONFIG.TXT of `lines` setting lines over a few dozen codes.
std::string settings(int lines, const std::string& value) {
  std::string s;
  for (int i = 1; i <= lines; ++i)
    s += "S" + std::to_string(100 + i % 50) + " = " + value + std::to_string(i) + "\r\n";
  return s;
}

std::string random_bytes(unsigned seed, std::size_t n) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

bool is_root() {
  return geteuid() == 0;
}

// One scenario's folder and what has to be undone when it ends (a mount, a
// process holding a lock, a permission).
class Scene {
 public:
  ScratchDir dir;
  ScratchDir outside;  // a folder beside it, for files links point at
  bool on_tmpfs = false;

  ~Scene() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  }
  void on_end(std::function<void()> f) { undo_.push_back(std::move(f)); }

  bool mount_tmpfs(const std::string& size) {
    if (!is_root()) return false;
    const std::string options = "size=" + size + ",mode=0755";
    if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    const std::string path = dir.path();
    on_end([path] { umount2(path.c_str(), MNT_DETACH); });
    on_tmpfs = true;
    return true;
  }

  // Another process opens `name` and holds flock(LOCK_EX) on it until the
  // scenario ends.
  void hold_locked(const std::string& name) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string path = dir.file(name);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = open(path.c_str(), O_RDONLY);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      if (write(ready[1], "k", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    const bool holding = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    on_end([pid] {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    });
    ASSERT_TRUE(holding) << "the lock holder could not lock " << name;
  }

 private:
  std::vector<std::function<void()>> undo_;
};

// What an output must be afterwards.
enum class Disk {
  AsBefore,    // exactly as before the run (absent when it was absent)
  Reference,   // the reference run's output
  Either,      // as before, or the reference run's output
  WellFormed,  // written: lines in CR LF, no 0x1A (its content checked by `also`)
};

struct Row {
  const char* name;
  Files inputs;
  // Breaks the folder after the inputs are laid out; may mount first (see
  // tmpfs). Gives "" or the reason the scenario cannot run here.
  std::function<std::string(Scene&)> fault = {};
  // The inputs of the reference run, when they differ from `inputs` (the
  // fault's effect: a locked input read as empty, say).
  std::function<void(Files&)> reference_inputs = {};
  std::string input;  // standard input
  int status;
  std::vector<std::string> shown;  // fragments of standard error; none: it stays empty
  Disk config, coded, script;      // CONFIG.TXT, CONFIG_C.TXT, AUTOEXEC.TXT
  std::function<void(const Scene&, const Files& inputs, const RunResult&)> also = {};
  const char* tmpfs = nullptr;  // size of a tmpfs to run on (root only)
  bool tmpfs_required = false;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

std::string lay_out_and_break(Scene& s, const Row& row) {
  if (row.tmpfs && !s.mount_tmpfs(row.tmpfs) && row.tmpfs_required)
    return "needs root to mount a tmpfs";
  lay_out(s.dir, row.inputs);
  return row.fault ? row.fault(s) : "";
}

Snapshot reference_outputs(const Row& row) {
  Files inputs = row.inputs;
  if (row.reference_inputs) row.reference_inputs(inputs);
  ScratchDir ref;
  lay_out(ref, inputs);
  // Default to every dialog (only an over-long CONFIG.TXT shows any).
  RunResult r = run_program(ref.path(), std::string(64, 'd'));
  EXPECT_EQ(r.status, 0) << "reference run: " << r.err;
  return snapshot(ref);
}

void check_output(const std::string& name, Disk want, const Snapshot& before,
                  const Snapshot& reference, const Snapshot& now) {
  SCOPED_TRACE(name);
  const auto v = entry(now, name);
  switch (want) {
    case Disk::AsBefore:
      EXPECT_EQ(v, entry(before, name)) << "changed";
      break;
    case Disk::Reference:
      EXPECT_EQ(v, entry(reference, name)) << "not the result";
      break;
    case Disk::Either:
      EXPECT_TRUE(v == entry(before, name) || v == entry(reference, name))
          << "neither as before nor the result";
      break;
    case Disk::WellFormed: {
      ASSERT_TRUE(v.has_value()) << "not written";
      std::vector<std::string> lines;
      std::string why;
      EXPECT_TRUE(written_lines(*v, &lines, &why)) << why;
      break;
    }
  }
}

class FaultTable : public ::testing::TestWithParam<Row> {};

TEST_P(FaultTable, WhatTheUserSeesAndWhatIsOnDisk) {
  const Row& row = GetParam();
  Scene s;
  const std::string cannot = lay_out_and_break(s, row);
  if (!cannot.empty()) GTEST_SKIP() << row.name << ": " << cannot;
  if (HasFatalFailure()) return;
  const Snapshot before = snapshot(s.dir);
  const Snapshot reference = reference_outputs(row);

  RunResult r = run_program(s.dir.path(), row.input);

  EXPECT_EQ(r.status, row.status) << r.err;
  EXPECT_EQ(r.out, "");
  if (row.shown.empty()) {
    EXPECT_EQ(r.err, "");
  }
  for (const std::string& fragment : row.shown)
    EXPECT_NE(r.err.find(fragment), std::string::npos)
        << "missing: " << fragment << "\nin: " << r.err;
  const bool not_done = r.err.find("\nNot done: ") != std::string::npos;
  if (row.status == 1 && !not_done) {
    // Quit: the message and the chain of routines, down to MAIN.
    EXPECT_NE(r.err.find("\nCalled from MAIN("), std::string::npos) << r.err;
  }

  const Snapshot now = snapshot(s.dir);
  EXPECT_EQ(entry(now, "CONFIG.BAK"), entry(before, "CONFIG.BAK"));
  EXPECT_EQ(entry(now, "AUTOEXEC.BAK"), entry(before, "AUTOEXEC.BAK"));
  check_output("CONFIG.TXT", row.config, before, reference, now);
  check_output("CONFIG_C.TXT", row.coded, before, reference, now);
  check_output("AUTOEXEC.TXT", row.script, before, reference, now);
  if (row.also) row.also(s, row.inputs, r);
}

// --- faults ------------------------------------------------------------------

std::string read_only_folder(Scene& s) {
  if (s.on_tmpfs) {
    if (mount(nullptr, s.dir.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return "cannot remount read-only";
    return "";
  }
  if (is_root()) return "root writes into any folder, and no tmpfs could be mounted";
  chmod(s.dir.path().c_str(), 0555);
  const std::string path = s.dir.path();
  s.on_end([path] { chmod(path.c_str(), 0755); });
  return "";
}

std::function<std::string(Scene&)> locked(const std::string& name) {
  return [name](Scene& s) {
    s.hold_locked(name);
    return std::string();
  };
}

std::function<std::string(Scene&)> folder_instead(const std::string& name) {
  return [name](Scene& s) {
    unlink(s.dir.file(name).c_str());
    mkdir(s.dir.file(name).c_str(), 0755);
    return std::string();
  };
}

// A work file's name taken by a symbolic link to a file the run must not
// touch: `target` is a user's file in the folder, or (empty) a file in
// another folder.
std::function<std::string(Scene&)> planted_link(const std::string& work_file,
                                                const std::string& target) {
  return [work_file, target](Scene& s) {
    std::string to = target;
    if (to.empty()) {
      s.outside.write("victim", "not yours\r\n");
      to = s.outside.file("victim");
    }
    if (symlink(to.c_str(), s.dir.file(work_file).c_str()) != 0) return std::string("symlink");
    return std::string();
  };
}

std::function<void(Files&)> emptied(const std::string& name) {
  return [name](Files& f) { f[name] = ""; };
}

// After a normal end: no work file is left in the folder.
void no_work_files(const Scene& s, const Files&, const RunResult&) {
  std::string extra;
  EXPECT_TRUE(only_user_files(s.dir, &extra)) << "left behind: " << extra;
}

// After a planted link: the link's target is untouched and the link gone.
void link_target_untouched(const Scene& s, const Files& inputs, const RunResult& r) {
  no_work_files(s, inputs, r);
  if (s.outside.exists("victim")) {
    EXPECT_EQ(s.outside.read("victim"), "not yours\r\n");
  }
}

std::string over_limit_config() {
  std::string s = settings(10020, "v");
  return s;
}

Files with(Files f, const std::string& name, const std::string& bytes) {
  f[name] = bytes;
  return f;
}

std::vector<Row> rows() {
  const Files ex = example_files();
  std::vector<Row> r;
  // The folder cannot be written: the first work table cannot be made.
  r.push_back({"ReadOnlyFolder",
               ex,
               read_only_folder,
               nullptr,
               "",
               1,
               {"Error TABLE/1004  Create error: temp_tmp.dbf", "(Quit, Retry, Default)"},
               Disk::AsBefore,
               Disk::AsBefore,
               Disk::AsBefore,
               [](const Scene& s, const Files&, const RunResult&) {
                 EXPECT_EQ(s.dir.list(), (std::vector<std::string>{"AUTOEXEC.BAK", "AUTOEXEC.TXT",
                                                                   "CONFIG.BAK", "CONFIG.TXT"}));
               },
               "1m"});
  // The merge's tables do not fit: a write fails, which only Quit answers.
  r.push_back(
      {"FullDisk",
       with(with(ex, "CONFIG.TXT", settings(300, "new")), "CONFIG.BAK", settings(200, "old")),
       nullptr,
       nullptr,
       "",
       1,
       {"Write error", "(DOS Error 39) (Quit)"},
       Disk::AsBefore,
       Disk::AsBefore,
       Disk::AsBefore,
       nullptr,
       "400k",
       true});
  // A read-only CONFIG.TXT is still read; whether it is replaced depends on
  // who runs the tool (root may replace it), never on a half-written file.
  // A read-only CONFIG.TXT is not replaced, whoever runs the tool, and the
  // user is told; Default goes on with the other outputs.
  const auto read_only_config = [](Scene& s) {
    chmod(s.dir.file("CONFIG.TXT").c_str(), 0444);
    return std::string();
  };
  r.push_back({"ReadOnlyConfigTxt",
               ex,
               read_only_config,
               nullptr,
               "",
               1,
               {"Create error: CONFIG.TXT (DOS Error 5)", "\nCalled from FIXUP_CONF(22)  "},
               Disk::AsBefore,
               Disk::AsBefore,
               Disk::AsBefore});
  // The run reaches its end, but not done: it says which output it left.
  r.push_back({"ReadOnlyConfigTxtAnsweredDefault",
               ex,
               read_only_config,
               nullptr,
               "d",
               1,
               {"Create error: CONFIG.TXT\n(DOS Error 5) (Quit, Retry, Default) \n",
                "\nNot done: a step was given up; left as it was: CONFIG.TXT"},
               Disk::AsBefore,
               Disk::Reference,
               Disk::Reference,
               no_work_files});
  // An input another program holds is read as empty, silently; an output
  // it holds is left as it is, and the run says so and does not end as a
  // success.
  r.push_back({"LockedConfigBak",
               ex,
               locked("CONFIG.BAK"),
               emptied("CONFIG.BAK"),
               "",
               0,
               {},
               Disk::Reference,
               Disk::Reference,
               Disk::Reference,
               no_work_files});
  r.push_back({"LockedConfigTxt",
               ex,
               locked("CONFIG.TXT"),
               emptied("CONFIG.TXT"),
               "",
               1,
               {"\nNot done: a step was given up; left as it was: CONFIG.TXT"},
               Disk::AsBefore,
               Disk::Reference,
               Disk::Reference,
               no_work_files});
  r.push_back({"LockedAutoexecBak",
               ex,
               locked("AUTOEXEC.BAK"),
               emptied("AUTOEXEC.BAK"),
               "",
               0,
               {},
               Disk::Reference,
               Disk::Reference,
               Disk::Reference,
               no_work_files});
  r.push_back({"LockedAutoexecTxt",
               ex,
               locked("AUTOEXEC.TXT"),
               emptied("AUTOEXEC.TXT"),
               "",
               1,
               {"\nNot done: a step was given up; left as it was: AUTOEXEC.TXT"},
               Disk::Reference,
               Disk::Reference,
               Disk::AsBefore,
               no_work_files});
  // An input that is a folder cannot be opened: the dialog, then Quit.
  r.push_back({"ConfigBakIsAFolder",
               ex,
               folder_instead("CONFIG.BAK"),
               nullptr,
               "",
               1,
               {"Error TEXTIN/1001  Open error: config.bak", "(DOS Error 5)"},
               Disk::AsBefore,
               Disk::AsBefore,
               Disk::AsBefore});
  r.push_back({"ConfigTxtIsAFolder",
               ex,
               folder_instead("CONFIG.TXT"),
               nullptr,
               "",
               1,
               {"Error TEXTIN/1001  Open error: config.TXT", "(DOS Error 5)"},
               Disk::AsBefore,
               Disk::AsBefore,
               Disk::AsBefore});
  r.push_back({"AutoexecTxtIsAFolder",
               ex,
               folder_instead("AUTOEXEC.TXT"),
               nullptr,
               "",
               1,
               {"Error TEXTIN/1001  Open error: autoexec.txt", "(DOS Error 5)"},
               Disk::Reference,
               Disk::Reference,
               Disk::AsBefore});
  // An arrow key at the prompt is one key that chooses nothing (its final
  // letter is no Default); then the input ends: Quit.
  r.push_back({"LeftArrowChoosesNothing",
               ex,
               folder_instead("CONFIG.BAK"),
               nullptr,
               "\x1b[D",
               1,
               {"Open error: config.bak\n(DOS Error 5) (Quit, Retry, Default) \nError TEXTIN/"},
               Disk::AsBefore,
               Disk::AsBefore,
               Disk::AsBefore});
  // A fifo would block a reader forever: it is refused as a folder is.
  r.push_back({"ConfigBakIsAFifo",
               ex,
               [](Scene& s) {
                 unlink(s.dir.file("CONFIG.BAK").c_str());
                 mkfifo(s.dir.file("CONFIG.BAK").c_str(), 0644);
                 return std::string();
               },
               nullptr,
               "",
               1,
               {"Error TEXTIN/1001  Open error: config.bak", "(DOS Error 5)"},
               Disk::AsBefore,
               Disk::AsBefore,
               Disk::AsBefore});
  // An AUTOEXEC.BAK that is a folder counts as absent: the script is left.
  r.push_back({"AutoexecBakIsAFolder",
               ex,
               folder_instead("AUTOEXEC.BAK"),
               [](Files& f) { f.erase("AUTOEXEC.BAK"); },
               "",
               0,
               {},
               Disk::Reference,
               Disk::Reference,
               Disk::AsBefore});
  // Empty inputs are inputs without lines.
  r.push_back({"EmptyConfigBak",
               with(ex, "CONFIG.BAK", ""),
               nullptr,
               nullptr,
               "",
               0,
               {},
               Disk::Reference,
               Disk::Reference,
               Disk::Reference,
               [](const Scene& s, const Files& in, const RunResult&) {
                 // Nothing to carry over: the new lines, trailing blanks dropped.
                 std::string want;
                 for (const std::string& l : text_lines(in.at("CONFIG.TXT"))) want += l + "\r\n";
                 EXPECT_EQ(s.dir.read("CONFIG.TXT"), want);
               }});
  r.push_back({"EmptyConfigTxt",
               with(ex, "CONFIG.TXT", ""),
               nullptr,
               nullptr,
               "",
               0,
               {},
               Disk::Reference,
               Disk::Reference,
               Disk::Reference,
               [](const Scene& s, const Files&, const RunResult&) {
                 EXPECT_EQ(s.dir.read("CONFIG.TXT"), "");
                 EXPECT_EQ(s.dir.read("CONFIG_C.TXT"), "");
               }});
  r.push_back({"EmptyAutoexecBak",
               with(ex, "AUTOEXEC.BAK", ""),
               nullptr,
               nullptr,
               "",
               0,
               {},
               Disk::Reference,
               Disk::Reference,
               Disk::WellFormed,
               no_work_files});
  r.push_back({"EmptyAutoexecTxt",
               with(ex, "AUTOEXEC.TXT", ""),
               nullptr,
               nullptr,
               "",
               0,
               {},
               Disk::Reference,
               Disk::Reference,
               Disk::WellFormed,
               no_work_files});
  // Random bytes: every output is still lines in CR LF, one CONFIG.TXT
  // line per input line, nothing shown.
  for (unsigned seed : {1u, 2u, 3u}) {
    Files bytes;
    for (const char* name : {"CONFIG.BAK", "CONFIG.TXT", "AUTOEXEC.BAK", "AUTOEXEC.TXT"})
      bytes[name] = random_bytes(seed * 7 + static_cast<unsigned>(bytes.size()), 4000 + 997 * seed);
    static const char* kNames[] = {"RandomBytes1", "RandomBytes2", "RandomBytes3"};
    r.push_back({kNames[seed - 1],
                 bytes,
                 nullptr,
                 nullptr,
                 "",
                 0,
                 {},
                 Disk::WellFormed,
                 Disk::WellFormed,
                 Disk::WellFormed,
                 [](const Scene& s, const Files& in, const RunResult& run) {
                   no_work_files(s, in, run);
                   std::vector<std::string> lines;
                   std::string why;
                   ASSERT_TRUE(written_lines(s.dir.read("CONFIG.TXT"), &lines, &why)) << why;
                   EXPECT_EQ(lines.size(), text_lines(in.at("CONFIG.TXT")).size());
                 }});
  }
  // Beyond 9,999 lines each further line's number does not fit: answered
  // Default line after line through the plain prompt, the run reaches its
  // end; when the answers run out, Quit, before anything is replaced.
  const Files over = with(ex, "CONFIG.TXT", over_limit_config());
  r.push_back({"OverLimitAnsweredDefault",
               over,
               nullptr,
               nullptr,
               std::string(21, 'd'),
               0,
               {"Error TABLE/1021  Data width error: NUMERO (Quit, Default) "},
               Disk::WellFormed,
               Disk::WellFormed,
               Disk::Reference,
               [](const Scene& s, const Files& in, const RunResult& run) {
                 no_work_files(s, in, run);
                 std::size_t prompts = 0;
                 for (std::size_t at = 0;
                      (at = run.err.find("Data width error: NUMERO", at)) != std::string::npos;
                      ++at)
                   ++prompts;
                 EXPECT_EQ(prompts, 21u);
                 std::vector<std::string> lines;
                 std::string why;
                 ASSERT_TRUE(written_lines(s.dir.read("CONFIG.TXT"), &lines, &why)) << why;
                 EXPECT_EQ(lines.size(), 10020u);
               }});
  r.push_back({"OverLimitInputEnds",
               over,
               nullptr,
               nullptr,
               std::string(5, 'd'),
               1,
               {"Data width error: NUMERO (Quit, Default) "},
               Disk::AsBefore,
               Disk::AsBefore,
               Disk::AsBefore});
  // A symbolic link planted where a work file goes is replaced, never
  // followed: its target is untouched and the run ends as usual.
  const struct {
    const char* row;
    const char* work_file;
    const char* target;
  } links[] = {
      {"LinkAsStructureTable", "temp_tmp.dbf", ""},
      {"LinkAsLineTable", "conf_old.dbf", "CONFIG.BAK"},
      {"LinkAsSortedTable", "conf_sor.dbf", ""},
      {"LinkAsConfigTmp", "CONFIG.TMP", "CONFIG.BAK"},
      {"LinkAsSectionFile", "2OL_use_.tmp", "AUTOEXEC.BAK"},
      {"LinkAsJoinedScript", "autoexec.tmp", ""},
      {"LinkAsCopyFinishFile", ".CONFIG.TXT.cmnew", "CONFIG.BAK"},
  };
  for (const auto& l : links)
    r.push_back({l.row,
                 ex,
                 planted_link(l.work_file, l.target),
                 nullptr,
                 "",
                 0,
                 {},
                 Disk::Reference,
                 Disk::Reference,
                 Disk::Reference,
                 link_target_untouched});
  return r;
}

// The disk fills at every stage of the run in turn: a tmpfs of growing
// size, from one that takes the first work tables only to one that takes
// the whole run. Every failure that shows is the disk-full write failure,
// answered Quit (standard input at its end); the user's files keep the
// promise at every size.
TEST(FullDiskSweep, EveryStageOfTheRun) {
  if (!is_root()) GTEST_SKIP() << "needs root to mount a tmpfs of each size";
  const Files inputs = with(with(example_files(), "CONFIG.TXT", settings(300, "new")), "CONFIG.BAK",
                            settings(200, "old"));
  Snapshot reference;
  {
    ScratchDir ref;
    lay_out(ref, inputs);
    ASSERT_EQ(run_program(ref.path()).status, 0);
    reference = snapshot(ref);
  }
  int failed = 0, failed_after_config = 0, completed = 0, silent = 0;
  // Every 8 KiB; every 24 KiB under the sanitizer, where each run is slower.
  const int step = kSanitizedBuild ? 24 : 8;
  for (int kib = 64; kib <= 2048; kib += step) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    Scene s;
    ASSERT_TRUE(s.mount_tmpfs(std::to_string(kib) + "k"));
    lay_out(s.dir, inputs);
    const Snapshot before = snapshot(s.dir);
    RunResult r = run_program(s.dir.path());
    const Snapshot now = snapshot(s.dir);
    EXPECT_EQ(promise_broken(before, reference, now), "");
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
    if (r.status == 1) {
      ++failed;
      EXPECT_NE(r.err.find("Write error"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("(DOS Error 39) (Quit"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("\nCalled from MAIN("), std::string::npos) << r.err;
      failed_after_config += entry(now, "CONFIG.TXT") == entry(reference, "CONFIG.TXT");
    } else {
      EXPECT_EQ(r.err, "");
      ++completed;
      // A run that ends normally has written every output: a copy that
      // failed would have been reported.
      silent += now != reference;
    }
  }
  std::printf(
      "full disk: %d sizes failed (%d after CONFIG.TXT was replaced), %d completed, %d of "
      "them with an output left as it was\n",
      failed, failed_after_config, completed, silent);
  EXPECT_GT(failed, 0);
  EXPECT_GT(failed_after_config, 0);
  EXPECT_GT(completed, 0);
  EXPECT_EQ(silent, 0);
}

// Two runs in one folder at once, the second started at moments spread
// over the first: one holds the folder and ends normally; the other either
// meets that hold (the sharing violation on the folder, Retry and Quit; the
// input at its end answers Quit) and stops having touched nothing, or came
// after the first had ended and ends normally too. Every output is
// as after one run or two runs one after the other; a third run afterwards
// ends normally and leaves no work file.
TEST(TwoRunsAtOnce, OneFolder) {
  const Files inputs = large_folder();
  Snapshot once, twice;
  std::chrono::steady_clock::duration run_time{};
  {
    ScratchDir ref;
    lay_out(ref, inputs);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_program(ref.path()).status, 0);
    run_time = std::chrono::steady_clock::now() - start;
    once = snapshot(ref);
    ASSERT_EQ(run_program(ref.path()).status, 0);
    twice = snapshot(ref);
  }
  int turned_away = 0;
  for (int eighth : {0, 1, 2, 4, 6}) {
    SCOPED_TRACE("second run after " + std::to_string(eighth) + "/8 of the first");
    ScratchDir dir, logs;
    lay_out(dir, inputs);
    pid_t first = start_program(dir.path(), logs.file("first"));
    std::this_thread::sleep_for(run_time * eighth / 8);
    RunResult second = run_program(dir.path());
    const int first_status = wait_program(first);

    // Whichever came second (the first may not have held the folder yet
    // when the second started) is turned away, or both ran in turn.
    const std::string message = "Error FOLDER/1001  Open error: " + dir.path();
    const std::string turned_away_text = message + "\n(DOS Error 32) (Quit, Retry) \n" + message +
                                         " (DOS Error 32)\nCalled from MAIN(0)  ";
    int ended_normally = 0;
    for (const auto& [status, err] :
         {std::pair{first_status, logs.read("first")}, std::pair{second.status, second.err}}) {
      EXPECT_TRUE(status == 0 || status == 1) << status;
      if (status == 0) {
        ++ended_normally;
        EXPECT_EQ(err, "");
      } else {
        ++turned_away;
        EXPECT_EQ(err, turned_away_text);
      }
    }
    EXPECT_GE(ended_normally, 1);
    const Snapshot now = snapshot(dir);
    EXPECT_EQ(now, ended_normally == 2 ? twice : once);

    RunResult third = run_program(dir.path());
    EXPECT_EQ(third.status, 0) << third.err;
    std::string extra;
    EXPECT_TRUE(only_user_files(dir, &extra)) << "left behind: " << extra;
  }
  std::printf("two runs at once: one was turned away %d times of 5\n", turned_away);
  EXPECT_GT(turned_away, 0);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace confmerge::testing
