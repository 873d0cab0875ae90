// Helpers shared by the tests: scratch folders, a scripted failure report,
// an engine on a fault-injecting platform, and running the built program.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/call_stack.h"
#include "engine/engine.h"
#include "engine/failure.h"
#include "support/fault_env.h"
#include "platform/posix_env.h"

namespace confmerge::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "confmerge-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    // A test may leave a folder without write permission; give it back.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const {
    struct stat st;
    return lstat(file(name).c_str(), &st) == 0;
  }
  // The folder's entries, sorted.
  std::vector<std::string> list() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// A failure report that answers from a script and records what it was
// given. With the script used up it answers as a user at a closed input
// would: Quit (RunEnded).
class ScriptedReport final : public FailureReport {
 public:
  std::deque<Answer> answers;
  std::vector<FailureRecord> seen;
  bool default_all = false;  // answer Default to everything, unscripted

  Answer report(const FailureRecord& failure) override {
    seen.push_back(failure);
    if (default_all) return Answer::Default;
    if (answers.empty()) throw RunEnded{1};
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
};

// An engine on a FaultEnv over a scratch folder, with a scripted report.
struct TestEngine {
  ScratchDir dir;
  platform::FaultEnv* env = nullptr;  // owned by env_holder
  std::unique_ptr<platform::FaultEnv> env_holder;
  CallStack calls;
  ScriptedReport report;
  std::unique_ptr<Engine> db;

  TestEngine() {
    env_holder = std::make_unique<platform::FaultEnv>(platform::make_posix_env(dir.path()));
    env = env_holder.get();
    db = std::make_unique<Engine>(*env, report, calls);
  }
};

// The bytes of a file as it should be in the folder, in hex, for messages.
inline std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Result of running the built program.
struct RunResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// The folder a run of the built program keeps its own state in
// (XDG_STATE_HOME), one per test process, so that no test reads or leaves
// anything in the user's.
inline const std::string& program_state_home() {
  static const ScratchDir state;
  return state.path();
}

// In a child about to run the built program: its state folder, and the
// folder it runs in (PWD as a shell sets it). False when it cannot.
inline bool prepare_program_child(const std::string& folder, const std::string& state_home) {
  if (setenv("XDG_STATE_HOME", state_home.c_str(), 1) != 0) return false;
  if (setenv("PWD", folder.c_str(), 1) != 0) return false;
  return chdir(folder.c_str()) == 0;
}

// A command line as execv and getopt take it: `program`, then `args`, then
// a null pointer; it lasts as long as the object.
class CommandWords {
 public:
  CommandWords(const std::string& program, const std::vector<std::string>& args) : words_{program} {
    words_.insert(words_.end(), args.begin(), args.end());
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  CommandWords(const CommandWords&) = delete;
  CommandWords& operator=(const CommandWords&) = delete;

  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

// Runs the built confmerge in `folder` with the arguments `args` and
// `input` on standard input (a file, so no terminal), collecting standard
// output and standard error. Its state folder is `state_home`, or a fresh
// one when that is empty. `in_child` (when given) runs in the child just
// before the program starts (to set a limit, say).
inline RunResult run_program_args(const std::string& folder, const std::vector<std::string>& args,
                                  const std::string& input = "",
                                  const std::string& state_home = "",
                                  const std::function<void()>& in_child = nullptr,
                                  const std::string& program = CONFMERGE_BIN) {
  ScratchDir io;
  std::string in_path = io.file("in"), out_path = io.file("out"), err_path = io.file("err");
  io.write("in", input);
  std::string state = state_home;
  if (state.empty()) {
    state = io.file("state");
    mkdir(state.c_str(), 0700);
  }
  CommandWords command(program, args);
  pid_t pid = fork();
  if (pid == 0) {
    if (!prepare_program_child(folder, state)) _exit(127);
    if (!freopen(in_path.c_str(), "rb", stdin)) _exit(127);
    if (!freopen(out_path.c_str(), "wb", stdout)) _exit(127);
    if (!freopen(err_path.c_str(), "wb", stderr)) _exit(127);
    if (in_child) in_child();
    execv(program.c_str(), command.argv());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = io.read("out");
  r.err = io.read("err");
  return r;
}

// As run_program_args, without arguments and with a fresh state folder.
inline RunResult run_program_with(const std::string& folder, const std::string& input,
                                  const std::function<void()>& in_child,
                                  const std::string& program = CONFMERGE_BIN) {
  return run_program_args(folder, {}, input, "", in_child, program);
}

inline RunResult run_program(const std::string& folder, const std::string& input = "",
                             const std::string& program = CONFMERGE_BIN) {
  return run_program_with(folder, input, nullptr, program);
}

// Copies every file of `from` (a folder of the source tree) into `to`.
inline void copy_folder(const std::string& from, const std::string& to) {
  for (const auto& e : std::filesystem::directory_iterator(from))
    std::filesystem::copy(e.path(), to + "/" + e.path().filename().string(),
                          std::filesystem::copy_options::overwrite_existing);
}

inline std::string source_path(const std::string& relative) {
  return std::string(CONFMERGE_SOURCE_DIR) + "/" + relative;
}

}  // namespace confmerge::testing
