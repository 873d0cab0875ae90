// The built program as a process: what it does when it is stopped by a
// signal, started with standard descriptors closed, or runs into a memory
// or file-size limit. Each ends through the failure report, never without
// a word, and the user's files keep the promise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "e2e_merge_support.h"
#include "e2e_promise_support.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

using Files = std::map<std::string, std::string>;
using namespace std::chrono_literals;

Files example_files() {
  Files f;
  for (const char* name : {"CONFIG.BAK", "CONFIG.TXT", "AUTOEXEC.BAK", "AUTOEXEC.TXT"})
    f[name] = read_source(std::string("examples/") + name);
  return f;
}

// A folder whose CONFIG.BAK is a folder: the run stops at the prompt
// "Open error: config.bak" (Quit, Retry, Default).
void with_prompt(const ScratchDir& dir) {
  lay_out(dir, example_files());
  std::filesystem::remove(dir.file("CONFIG.BAK"));
  std::filesystem::create_directory(dir.file("CONFIG.BAK"));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program started with standard input a pipe that stays open (so a
// prompt waits) and standard error into a file.
class Started {
 public:
  Started(const std::string& folder, const std::string& err_file) {
    int in[2];
    if (pipe(in) != 0) return;
    const std::string& state = program_state_home();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      close(in[0]);
      close(in[1]);
      if (!prepare_program_child(folder, state)) _exit(127);
      if (!freopen("/dev/null", "wb", stdout)) _exit(127);
      if (!freopen(err_file.c_str(), "wb", stderr)) _exit(127);
      execl(CONFMERGE_BIN, CONFMERGE_BIN, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    input_ = in[1];
  }
  ~Started() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0 && !waited_) kill_program(pid_);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }
  int wait() {
    waited_ = true;
    return wait_program(pid_);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool waited_ = false;
};

// Waits (at most 10 s) until `done` holds.
template <typename F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

const char* const kSignals[] = {"SIGINT", "SIGTERM", "SIGHUP"};
constexpr int kSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP};

// At the plain prompt each signal ends the run as Quit does: the prompt,
// then the message and the trace, status 128 + N; the work files stay, the
// outputs are as before.
TEST(Signals, AtThePromptEndTheRunAsQuitDoes) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kSignals[i]);
    ScratchDir dir, logs;
    with_prompt(dir);
    const Snapshot before = snapshot(dir);
    Started run(dir.path(), logs.file("err"));
    const std::string prompt =
        "Error TEXTIN/1001  Open error: config.bak\n(DOS Error 5) (Quit, Retry, Default) ";
    ASSERT_TRUE(eventually([&] { return read_file(logs.file("err")) == prompt; }))
        << read_file(logs.file("err"));
    kill(run.pid(), kSignalNumbers[i]);
    EXPECT_EQ(run.wait(), 128 + kSignalNumbers[i]);
    const std::string err = read_file(logs.file("err"));
    EXPECT_EQ(err.rfind(prompt + "\nError TEXTIN/1001  Open error: config.bak (DOS Error 5)"
                                 "\nCalled from APPEND_FROM_SDF(0)  ",
                        0),
              0u)
        << err;
    EXPECT_TRUE(err.ends_with("\nCalled from MAIN(2)  ")) << err;
    EXPECT_EQ(snapshot(dir), before);
    EXPECT_TRUE(dir.exists("conf_old.dbf")) << "work files are kept, as after Quit";
  }
}

// Between two operations a signal stops the run at the next one: it says
// so with the trace, and ends with status 128 + N; the promise holds and
// the next run ends normally.
TEST(Signals, DuringTheRunStopItAtTheNextOperation) {
  if (kSanitizedBuild) GTEST_SKIP() << "run in the release build: too slow under the sanitizer";
  const Files inputs = large_folder();
  Snapshot result;
  {
    ScratchDir ref;
    lay_out(ref, inputs);
    ASSERT_EQ(run_program(ref.path()).status, 0);
    result = snapshot(ref);
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kSignals[i]);
    ScratchDir dir, logs;
    lay_out(dir, inputs);
    const Snapshot before = snapshot(dir);
    Started run(dir.path(), logs.file("err"));
    // Well inside the run: the first line table is being filled.
    ASSERT_TRUE(eventually([&] { return dir.exists("conf_new.dbf"); }));
    kill(run.pid(), kSignalNumbers[i]);
    EXPECT_EQ(run.wait(), 128 + kSignalNumbers[i]);
    const std::string err = read_file(logs.file("err"));
    EXPECT_EQ(err.rfind(std::string("\nInterrupted by ") + kSignals[i] + "\nCalled from ", 0), 0u)
        << err;
    EXPECT_NE(err.find("\nCalled from MAIN("), std::string::npos) << err;
    EXPECT_EQ(promise_broken(before, result, snapshot(dir)), "");
    RunResult again = run_program(dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(snapshot(dir), result);
  }
}

// Started with descriptors 0 to 2 closed, no file of the run takes their
// place: a normal run writes the usual outputs, and a failure's prompt and
// trace reach no file in the folder.
TEST(ClosedStandardDescriptors, NoFileOfTheRunTakesTheirPlace) {
  const auto close_all = [] {
    for (int fd = 0; fd <= 2; ++fd) close(fd);
  };
  ScratchDir ref, normal, failing;
  lay_out(ref, example_files());
  ASSERT_EQ(run_program(ref.path()).status, 0);
  lay_out(normal, example_files());
  EXPECT_EQ(run_program_with(normal.path(), "", close_all).status, 0);
  EXPECT_EQ(snapshot(normal), snapshot(ref));

  lay_out(failing, example_files());
  chmod(failing.file("CONFIG.TXT").c_str(), 0444);  // cannot be replaced: a failure
  EXPECT_EQ(run_program_with(failing.path(), "", close_all).status, 1);
  for (const std::string& name : failing.list())
    EXPECT_EQ(failing.read(name).find("Called from"), std::string::npos) << name;
}

// Under a memory limit the run ends, at every limit, with status 0 or with
// the out-of-memory failure answered Quit (status 1), never by abort; the
// user's files keep the promise.
TEST(Limits, OutOfMemoryIsAFailureReport) {
  if (kSanitizedBuild)
    GTEST_SKIP() << "the sanitizer reserves far more address space than a limit allows";
  const Files inputs = example_files();
  Snapshot result;
  {
    ScratchDir ref;
    lay_out(ref, inputs);
    ASSERT_EQ(run_program(ref.path()).status, 0);
    result = snapshot(ref);
  }
  int started = 0, reported = 0, completed = 0;
  // A limit below the program file's own size cannot even map the program:
  // the kernel ends the exec with SIGSEGV before a line of it runs.
  struct stat program {};
  ASSERT_EQ(stat(CONFMERGE_BIN, &program), 0);
  for (rlim_t mib = 2; mib <= 64; mib += 2) {
    SCOPED_TRACE(std::to_string(mib) + " MiB of address space");
    if (static_cast<off_t>(mib << 20) < program.st_size) continue;
    ScratchDir dir;
    lay_out(dir, inputs);
    const Snapshot before = snapshot(dir);
    RunResult r = run_program_with(dir.path(), "", [mib] {
      const rlimit limit{mib << 20, mib << 20};
      setrlimit(RLIMIT_AS, &limit);
    });
    if (r.status == 127 && r.err.find("error while loading") != std::string::npos)
      continue;  // too little to start at all
    ++started;
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
    EXPECT_EQ(promise_broken(before, result, snapshot(dir)), "");
    if (r.status == 0) {
      ++completed;
      EXPECT_EQ(r.err, "");
      continue;
    }
    // Memory runs out in the program (its own report), or in a system call,
    // which then fails with "not enough memory" (DOS error 8) and is reported
    // as that operation's failure.
    const bool own = r.err.find("Error MEMORY/1000  Not enough memory\n(DOS Error 8) (Quit, Retry) ") !=
                     std::string::npos;
    if (own) {
      EXPECT_NE(r.err.find("\nError MEMORY/1000  Not enough memory (DOS Error 8)\nCalled from "),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_NE(r.err.find(" (DOS Error 8)\nCalled from "), std::string::npos) << r.err;
    }
    // MAIN(0): the backups kept at the start.
    EXPECT_TRUE(r.err.ends_with("\nCalled from MAIN(2)  ") ||
                r.err.ends_with("\nCalled from MAIN(1)  ") ||
                r.err.ends_with("\nCalled from MAIN(3)  ") ||
                r.err.ends_with("\nCalled from MAIN(0)  "))
        << r.err;
    ++reported;
  }
  std::printf("memory limits: %d started, %d reported running out, %d completed\n", started,
              reported, completed);
  EXPECT_GT(reported, 0);
  EXPECT_GT(completed, 0);
}

// A preview that runs out of memory on a long line says so and ends with
// status 1, never by abort; nothing is changed.
TEST(Limits, APreviewOutOfMemoryIsAMessage) {
  if (kSanitizedBuild)
    GTEST_SKIP() << "the sanitizer reserves far more address space than the limit allows";
  ScratchDir dir;
  lay_out(dir, example_files());
  {
    std::ofstream out(dir.file("CONFIG.TXT"), std::ios::binary | std::ios::app);
    out << "rem " << std::string(100u << 20, 'x') << "\r\n";
  }
  const Snapshot before = snapshot(dir);
  const RunResult r = run_program_args(dir.path(), {"-n"}, "", "", [] {
    const rlimit limit{60'000u << 10, 60'000u << 10};
    setrlimit(RLIMIT_AS, &limit);
  });
  ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
  if (r.status == 1) {
    EXPECT_NE(r.err.find("Not enough memory"), std::string::npos) << r.err;
  }
  EXPECT_EQ(snapshot(dir), before);
}

// A file-size limit makes a write fail: reported and answered Quit, not a
// death by SIGXFSZ.
TEST(Limits, FileSizeLimitIsAWriteFailure) {
  ScratchDir dir;
  lay_out(dir, example_files());
  const Snapshot before = snapshot(dir);
  RunResult r = run_program_with(dir.path(), "", [] {
    const rlimit limit{16 << 10, 16 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Write error: "), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nCalled from MAIN(2)  ")) << r.err;
  EXPECT_EQ(snapshot(dir), before);
}

}  // namespace
}  // namespace confmerge::testing
