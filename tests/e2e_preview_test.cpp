// The preview (-n) is the run: where the run fails, the preview fails the
// same way (the same report, the same status); where it succeeds, its
// diff applied by GNU patch to a copy of the folder gives the run's
// outputs byte for byte; and its memory stays small however long the
// lines. The folder is never changed by a preview.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "e2e_promise_support.h"
#include "support/locking_child.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

// A user that owns nothing on a test machine, for the runs in which
// permissions count (root may read and write almost anything).
constexpr uid_t kPlainUser = 4242;

// Every entry of a folder: kind and mode, modification time and bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    std::string bytes;
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(e.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    entries[e.path().filename().string()] = std::to_string(st.st_mode) + " " +
                                            std::to_string(st.st_mtim.tv_sec) + "." +
                                            std::to_string(st.st_mtim.tv_nsec) + " " + bytes;
  }
  return entries;
}

// The user's files of a folder by name, their bytes only: the work files
// a run ended by Quit leaves (tables, temporary texts) are no part of what
// a preview shows.
std::map<std::string, std::string> contents(const ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.list()) {
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool work_file = folded.ends_with(".DBF") || folded.ends_with(".TMP");
    if (!work_file) files[name] = dir.read(name);
  }
  return files;
}

// Scratch folders on a file system in memory where there is one: the runs
// commit every file they write, which a disk makes slow. The preview's
// own scratch folder follows TMPDIR too.
class InMemoryTemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    had_ = std::getenv("TMPDIR") != nullptr;
    struct stat st;
    if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) setenv("TMPDIR", "/dev/shm", 1);
  }
  void TearDown() override {
    if (had_)
      setenv("TMPDIR", saved_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

using PreviewTest = InMemoryTemporaryFolder;

void chown_tree(const std::string& path, uid_t user) {
  chown(path.c_str(), user, user);
  for (const auto& e : std::filesystem::recursive_directory_iterator(path))
    lchown(e.path().c_str(), user, user);
}

void become_plain_user() {
  if (setgroups(0, nullptr) != 0 || setgid(kPlainUser) != 0 || setuid(kPlainUser) != 0) _exit(126);
}

// ---------------------------------------------------------------------------
// Where the run fails.

struct FailureCase {
  const char* what;
  // Sets the folder up (examples/ is in it); what it gives lives while both
  // runs are made (another program holding a file).
  std::function<std::shared_ptr<void>(const ScratchDir&)> make;
  // The run fails for a plain user / for root.
  bool fails_as_user;
  bool fails_as_root;
};

std::shared_ptr<void> nothing() { return nullptr; }

const std::vector<FailureCase>& failure_cases() {
  static const std::vector<FailureCase> all = {
      {"a CONFIG_C.TXT that cannot be read",
       [](const ScratchDir& d) {
         d.write("CONFIG_C.TXT", "COLS = 1\r\n");
         chmod(d.file("CONFIG_C.TXT").c_str(), 0200);
         return nothing();
       },
       true, false},
      {"a CONFIG_C.TXT of mode 000",
       [](const ScratchDir& d) {
         d.write("CONFIG_C.TXT", "COLS = 1\r\n");
         chmod(d.file("CONFIG_C.TXT").c_str(), 0);
         return nothing();
       },
       true, true},
      {"a read-only folder",
       [](const ScratchDir& d) {
         chmod(d.path().c_str(), 0555);
         return nothing();
       },
       true, false},
      {"a CONFIG.TXT of mode 000",
       [](const ScratchDir& d) {
         chmod(d.file("CONFIG.TXT").c_str(), 0);
         return nothing();
       },
       true, true},
      {"a read-only AUTOEXEC.TXT",
       [](const ScratchDir& d) {
         chmod(d.file("AUTOEXEC.TXT").c_str(), 0444);
         return nothing();
       },
       true, true},
      {"a folder named CONFIG_C.TXT",
       [](const ScratchDir& d) {
         mkdir(d.file("CONFIG_C.TXT").c_str(), 0755);
         return nothing();
       },
       true, true},
      {"a work table left read-only by someone",
       [](const ScratchDir& d) {
         d.write("conf_num.dbf", "not a table");
         chmod(d.file("conf_num.dbf").c_str(), 0444);
         return nothing();
       },
       true, true},
      {"CONFIG.TXT held by another program",
       [](const ScratchDir& d) {
         return std::shared_ptr<void>(std::make_shared<LockingChild>(d.file("CONFIG.TXT"), LOCK_SH));
       },
       true, true},
      {"the folder held by another run",
       [](const ScratchDir& d) {
         return std::shared_ptr<void>(std::make_shared<LockingChild>(d.path(), LOCK_EX));
       },
       true, true},
  };
  return all;
}

// Who makes the runs, and in whose folder.
enum class Runner {
  Test,             // the test's own user, in its own folder
  PlainUser,        // a plain user, in that user's folder
  RootInUsersFolder,  // root, in a plain user's folder: it acts with the user's rights there
};

// The preview, then the run, in one folder.
void compare_failures(Runner runner) {
  const uid_t user = runner == Runner::Test ? 0 : kPlainUser;
  for (const FailureCase& c : failure_cases()) {
    ScratchDir dir, preview_state, run_state;
    copy_folder(source_path("examples"), dir.path());
    const bool become = runner == Runner::PlainUser;
    const std::function<void()> as_user = become ? become_plain_user : std::function<void()>();
    if (user != 0) chown_tree(dir.path(), user);
    if (become) {
      for (const ScratchDir* d : {&preview_state, &run_state}) chown_tree(d->path(), user);
    }
    std::shared_ptr<void> holder = c.make(dir);
    const auto before = snapshot(dir.path());
    const RunResult preview = run_program_args(dir.path(), {"-n"}, "", preview_state.path(), as_user);
    EXPECT_EQ(snapshot(dir.path()), before) << c.what << ": the preview changed the folder";
    const RunResult real = run_program_args(dir.path(), {}, "", run_state.path(), as_user);
    const bool fails = user != 0 ? c.fails_as_user : c.fails_as_root;
    EXPECT_EQ(real.status != 0, fails) << c.what << " (the case itself)\n" << real.err;
    EXPECT_EQ(preview.status, real.status) << c.what;
    EXPECT_EQ(preview.err, real.err) << c.what;
    holder.reset();
    chmod(dir.path().c_str(), 0700);
  }
}

TEST_F(PreviewTest, FailsWhereTheRunFailsWithTheSameReportAndStatus) {
  compare_failures(Runner::Test);
}

TEST_F(PreviewTest, FailsWhereTheRunFailsForAPlainUser) {
  if (geteuid() != 0) GTEST_SKIP() << "the other test already ran as a plain user";
  compare_failures(Runner::PlainUser);
}

// The preview's checks are made with the folder owner's rights, as the
// run's calls are: a folder or a file the owner cannot write fails both.
TEST_F(PreviewTest, FailsWhereTheRunFailsForRootInAUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act in another user's folder";
  compare_failures(Runner::RootInUsersFolder);
}

// ---------------------------------------------------------------------------
// Where the run succeeds: the preview's diff, patched in, is the run.

using Folder = std::map<std::string, std::string>;

// The preview and the run on two copies of `files`, and GNU patch given the
// preview's diff in the first. Empty when the patched copy is the run's
// folder, byte for byte; otherwise what differs.
std::string patched_preview_against_run(const Folder& files, int* status = nullptr) {
  ScratchDir patched, ran, state;
  for (const auto& [name, bytes] : files) {
    patched.write(name, bytes);
    ran.write(name, bytes);
  }
  const auto before = snapshot(patched.path());
  const RunResult preview = run_program_args(patched.path(), {"-n"}, "", state.path());
  if (snapshot(patched.path()) != before) return "the preview changed the folder";
  const RunResult real = run_program_args(ran.path(), {}, "", state.path());
  if (status) *status = real.status;
  if (preview.status != real.status || preview.err != real.err)
    return "status " + std::to_string(preview.status) + " against the run's " +
           std::to_string(real.status) + "\n" + preview.err + "\nagainst\n" + real.err;
  ScratchDir io;
  io.write("diff", preview.out);
  const std::string command = "cd '" + patched.path() + "' && patch -p0 --batch --silent -i '" +
                              io.file("diff") + "' >'" + io.file("log") + "' 2>&1";
  const int raw = std::system(command.c_str());
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
    return "patch failed: " + io.read("log") + "\n" + preview.out;
  const Folder after_patch = contents(patched), after_run = contents(ran);
  if (after_patch == after_run) return "";
  std::string what = "patched and run differ:";
  for (const auto& [name, bytes] : after_run)
    if (!after_patch.count(name) || after_patch.at(name) != bytes) what += " " + name;
  for (const auto& [name, bytes] : after_patch)
    if (!after_run.count(name)) what += " " + name + " (only patched)";
  return what + "\n" + preview.out;
}

std::string read_source(const std::string& relative) {
  std::ifstream in(source_path(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each CR LF of `text` replaced by what `end(line number)` gives.
std::string with_ends(const std::string& text, const std::function<std::string(int)>& end) {
  std::string out;
  int line = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t crlf = text.find("\r\n", at);
    if (crlf == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, crlf - at) + end(line++);
    at = crlf + 2;
  }
  return out;
}

Folder examples(const std::function<std::string(const std::string&, const std::string&)>& change) {
  Folder files;
  for (const char* name : {"CONFIG.BAK", "CONFIG.TXT", "AUTOEXEC.BAK", "AUTOEXEC.TXT"})
    files[name] = change(name, read_source(std::string("examples/") + name));
  return files;
}

TEST_F(PreviewTest, PatchedDiffIsTheRunForEachKindOfLineEnd) {
  const auto same = [](const std::string&, const std::string& t) { return t; };
  const auto ends = [](std::function<std::string(int)> end) {
    return [end](const std::string&, const std::string& t) { return with_ends(t, end); };
  };
  const std::string long_line = "COLS = " + std::string(2500, '9');
  std::vector<std::pair<const char*, Folder>> cases = {
      {"CR LF", examples(same)},
      {"LF only", examples(ends([](int) { return std::string("\n"); }))},
      {"CR only", examples(ends([](int) { return std::string("\r"); }))},
      {"mixed", examples(ends([](int i) { return std::string(i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r"); }))},
      {"no end on the last line", examples([](const std::string&, const std::string& t) {
         return t.substr(0, t.size() - 2);
       })},
      {"an empty CONFIG.TXT", examples([](const std::string& n, const std::string& t) {
         return n == "CONFIG.TXT" ? std::string() : t;
       })},
      {"every file empty", examples([](const std::string&, const std::string&) { return std::string(); })},
      {"0x1A bytes", examples([](const std::string& n, const std::string& t) {
         std::string s = t;
         s.insert(s.find('\n') + 1, "COLS\x1a = 7\r\n");
         return n.find(".TXT") != std::string::npos ? s + "\x1a" : s;
       })},
      {"lines longer than a record", examples([&](const std::string& n, const std::string& t) {
         return n.rfind("CONFIG", 0) == 0 ? long_line + "\r\n" + t + "rem " + long_line + "\r\n" : t;
       })},
  };
  cases.push_back({"a CONFIG_C.TXT the run creates empty",
                   {{"CONFIG.BAK", "COLS = 100\r\n"}, {"CONFIG.TXT", "rem only a comment\r\n"}}});
  cases.push_back({"an old CONFIG_C.TXT, names in lower case",
                   {{"config.bak", "COLS = 100\n"}, {"config.txt", "COLS = 80\nLINS = 25"},
                    {"config_c.txt", "COLS = 1\r\nOLD = 2\r\n"}}});
  for (const auto& [what, files] : cases) EXPECT_EQ(patched_preview_against_run(files), "") << what;
}

// A folder of the test's own making: lines of every kind the merges look
// at, each with any kind of end, now and then a 0x1A, a long line or a
// blank tail; inputs missing or empty at times.
Folder generated_folder(std::mt19937& random) {
  static const std::vector<std::string> config_lines = {
      "COLS = 80", "COLS = 100", "LINS = 25", "LINS=32", "rem LINS = 30", "FONT = QUILLION8",
      "rem FONT = DEFAULT", "# COLS = 60", "## a note", "rem a comment", "XMEM = 64",
      "rem XMEM = 4", "LOW = 32", "rem LOW = 0", "rem WP = scribe.bat", "WP = edit.com",
      "SYSICONS = OFF", "SHELL4DOS = ON", "#[ a block", "]#", "MYKEY = 1", "OTHER=2", "", "   ",
      "LPT1 = PRN", "rem LPT2 = PRN", "TITLE = box"};
  static const std::vector<std::string> script_lines = {
      "@echo off", "SET TEMP=C:\\TEMP", "rem Drive assignments generated by Ombrelin setup",
      "rem Drive assignments generated by an earlier setup", "USEDRIVE C: C:\\DRIVE_C",
      "USEDRIVE D: C:\\GAMES", "rem Path statement generated by Ombrelin setup",
      "rem Path statement generated by an earlier setup", "SET PATH=C:\\DOS",
      "rem Set FreeDos keyboard layout support", "KEYB US,437", "KEYB FI,850",
      "rem Use EMSMagic to provide 4 MB of EMS memory to Tavelor", "C:\\DOS\\EMSMAGIC.COM /M4",
      "prompt $P$G", "CALL MINE.BAT", ""};
  const auto pick = [&](int n) { return static_cast<std::size_t>(random() % static_cast<unsigned>(n)); };
  const auto text = [&](const std::vector<std::string>& pool, int max_lines) {
    std::string s;
    const int lines = static_cast<int>(pick(max_lines + 1));
    for (int i = 0; i < lines; ++i) {
      std::string line = pool[pick(static_cast<int>(pool.size()))];
      if (pick(20) == 0) line += std::string(900 + pick(1500), 'x');
      if (pick(15) == 0) line += "   ";
      if (pick(30) == 0) line.insert(pick(static_cast<int>(line.size()) + 1), "\x1a");
      const std::size_t end = pick(10);
      s += line + (end < 6 ? "\r\n" : end < 8 ? "\n" : end < 9 ? "\r" : "");
    }
    if (pick(12) == 0) s += "\x1a";
    return s;
  };
  Folder files;
  files["CONFIG.BAK"] = text(config_lines, 30);
  files["CONFIG.TXT"] = text(config_lines, 30);
  if (pick(10) < 7) {
    files["AUTOEXEC.BAK"] = text(script_lines, 20);
    files["AUTOEXEC.TXT"] = text(script_lines, 20);
  }
  if (pick(10) < 3) files["CONFIG_C.TXT"] = text(config_lines, 5);
  if (pick(10) == 0) files.erase("CONFIG.BAK");
  return files;
}

TEST_F(PreviewTest, PatchedDiffIsTheRunOnGeneratedFolders) {
  std::mt19937 random(20261214);
  // Fewer under the sanitizer, where each run is several times slower.
  const int kFolders = kSanitizedBuild ? 50 : 200;
  int different = 0, completed = 0;
  for (int i = 0; i < kFolders; ++i) {
    const Folder files = generated_folder(random);
    int status = -1;
    const std::string what = patched_preview_against_run(files, &status);
    if (!what.empty() && ++different <= 3) ADD_FAILURE() << "folder " << i << ": " << what;
    completed += status == 0;
  }
  EXPECT_EQ(different, 0) << "of " << kFolders << " folders";
  // Most runs reach their end, so that most diffs are tried with patch.
  EXPECT_GT(completed, kFolders * 3 / 4);
}

// ---------------------------------------------------------------------------
// Memory and standard output.

constexpr std::uint64_t kLongLine = 64ull << 20;  // far more than the memory allowed
constexpr long kPeakLimitKib = 16 * 1024;

// Runs the built program with `args` in `folder`, standard output into
// `out_path`; its status and peak resident memory (KiB).
std::pair<int, long> run_measured(const std::string& folder, const std::vector<std::string>& args,
                                  const std::string& out_path, const std::string& state_home) {
  CommandWords command(CONFMERGE_BIN, args);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!prepare_program_child(folder, state_home)) _exit(127);
    if (!freopen("/dev/null", "rb", stdin) || !freopen(out_path.c_str(), "wb", stdout)) _exit(127);
    execv(CONFMERGE_BIN, command.argv());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

TEST_F(PreviewTest, ALongLineTakesLittleMemoryAndTheDiffStillPatchesIn) {
  ScratchDir dir, ran, state, io;
  copy_folder(source_path("examples"), dir.path());
  {
    std::ofstream out(dir.file("CONFIG.TXT"), std::ios::binary | std::ios::app);
    const std::string block(1 << 20, 'L');
    out << "rem ";
    for (std::uint64_t left = kLongLine; left > 0; left -= block.size()) out << block;
    out << "\r\n";
  }
  copy_folder(dir.path(), ran.path());
  const auto [status, peak] = run_measured(dir.path(), {"-n"}, io.file("diff"), state.path());
  EXPECT_EQ(status, 0);
  // The sanitizer's own memory is far more than the program's.
  if (!kSanitizedBuild) {
    EXPECT_LT(peak, kPeakLimitKib) << "KiB at the peak";
  }
  ASSERT_EQ(run_program_args(ran.path(), {}, "", state.path()).status, 0);
  const std::string command = "cd '" + dir.path() + "' && patch -p0 --batch --silent -i '" +
                              io.file("diff") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(contents(dir), contents(ran));
}

TEST_F(PreviewTest, ALostDiffEndsWithStatusOneAndSaysSoWhenWrittenInPieces) {
  // A diff of many pieces to a full device, and to a closed stream.
  ScratchDir dir, state, logs;
  copy_folder(source_path("examples"), dir.path());
  // Fewer lines than the run's limit, more bytes than one piece.
  std::string config;
  for (int i = 0; i < 9000; ++i) config += "KEY" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  dir.write("CONFIG.TXT", config);
  const auto before = snapshot(dir.path());
  for (const char* redirect : {">/dev/full", ">&-"}) {
    const std::string command = "cd '" + dir.path() + "' && XDG_STATE_HOME='" + state.path() + "' '" +
                                CONFMERGE_BIN + "' -n " + redirect + " 2>'" + logs.file("err") +
                                "' </dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << redirect;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << redirect;
    EXPECT_NE(logs.read("err").find("confmerge: write error: "), std::string::npos) << redirect;
    EXPECT_EQ(snapshot(dir.path()), before) << redirect;
  }
}

}  // namespace
}  // namespace confmerge::testing
