// Helpers for the end-to-end tests of the tool's promise to the user:
//
//   CONFIG.BAK and AUTOEXEC.BAK are never changed, and CONFIG.TXT,
//   CONFIG_C.TXT and AUTOEXEC.TXT are each, at every moment, either what
//   they were before the run or the complete result.
//
// A Snapshot records the user's five files (their bytes, or that they are
// absent); promise_broken() compares a folder with the snapshot taken before
// the run and the result of an uninterrupted run, and says what is wrong.
// large_folder() lays out a deterministic folder at the size limit (a
// CONFIG.TXT of 9,999 lines) whose merge changes every output.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace confmerge::testing {

// True in a build under AddressSanitizer, where the program runs several
// times slower: the longest sweeps are made coarser or left to the release
// build there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

inline const std::array<std::string, 5> kUserFiles = {"CONFIG.BAK", "CONFIG.TXT", "CONFIG_C.TXT",
                                                      "AUTOEXEC.BAK", "AUTOEXEC.TXT"};
inline const std::array<std::string, 3> kOutputs = {"CONFIG.TXT", "CONFIG_C.TXT", "AUTOEXEC.TXT"};

// The user's files as they are in a folder: name -> bytes, absent names
// missing. A name that is not a plain file (a folder, a link) is recorded
// by its kind, so that a change of kind shows.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot(const ScratchDir& dir) {
  Snapshot s;
  for (const std::string& name : kUserFiles) {
    struct stat st;
    if (lstat(dir.file(name).c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode))
      s[name] = dir.read(name);
    else
      s[name] = S_ISDIR(st.st_mode) ? "<folder>" : "<not a plain file>";
  }
  return s;
}

inline std::optional<std::string> entry(const Snapshot& s, const std::string& name) {
  auto it = s.find(name);
  if (it == s.end()) return std::nullopt;
  return it->second;
}

inline std::string describe(const std::optional<std::string>& v) {
  if (!v) return "absent";
  return std::to_string(v->size()) + " bytes";
}

// What breaks the promise in `now`, given the files before the run and the
// complete result; "" when nothing does.
inline std::string promise_broken(const Snapshot& before, const Snapshot& result,
                                  const Snapshot& now) {
  std::string why;
  for (const std::string& name : {std::string("CONFIG.BAK"), std::string("AUTOEXEC.BAK")}) {
    if (entry(now, name) != entry(before, name))
      why += name + " changed (" + describe(entry(before, name)) + " -> " +
             describe(entry(now, name)) + "); ";
  }
  for (const std::string& name : kOutputs) {
    const auto v = entry(now, name);
    if (v != entry(before, name) && v != entry(result, name))
      why += name + " is neither as before (" + describe(entry(before, name)) +
             ") nor the result (" + describe(entry(result, name)) + "): " + describe(v) + "; ";
  }
  return why;
}

// True when the folder holds only the user's files (no work file left).
inline bool only_user_files(const ScratchDir& dir, std::string* extra) {
  extra->clear();
  for (const std::string& name : dir.list()) {
    bool user = false;
    for (const std::string& u : kUserFiles) user = user || u == name;
    if (!user) *extra += name + " ";
  }
  return extra->empty();
}

// Starts the program in `folder` without waiting for it: standard input at
// its end, standard output discarded, standard error into `err_file` (or
// discarded when empty). Its state folder is the test process's one.
inline pid_t start_program(const std::string& folder, const std::string& err_file = "") {
  const std::string& state = program_state_home();
  pid_t pid = fork();
  if (pid == 0) {
    const std::string err = err_file.empty() ? "/dev/null" : err_file;
    if (!prepare_program_child(folder, state)) _exit(127);
    if (!freopen("/dev/null", "rb", stdin)) _exit(127);
    if (!freopen("/dev/null", "wb", stdout)) _exit(127);
    if (!freopen(err.c_str(), "wb", stderr)) _exit(127);
    execl(CONFMERGE_BIN, CONFMERGE_BIN, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits for a started program: its exit status, or -1 when a signal ended it.
inline int wait_program(pid_t pid) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Kills a started program (if it still runs) and reaps it; true when the
// kill ended it, false when it had ended by itself.
inline bool kill_program(pid_t pid) {
  kill(pid, SIGKILL);
  return wait_program(pid) == -1;
}

// A deterministic folder at the size limit:
// - CONFIG.TXT, 9,999 lines: settings of many codes (a few hundred each
//   repeated), comment lines, commented-out settings, blank lines, a
//   marked block, trailing blanks (which the rewrite drops);
// - CONFIG.BAK, about 5,000 lines with other values for most codes;
// - AUTOEXEC.BAK and AUTOEXEC.TXT, about 3,000 lines each, with the
//   section markers.
inline std::map<std::string, std::string> large_folder() {
  std::string new_config, old_config, old_script, new_script;
  auto code = [](int i) {
    // Four letters, so that the line codes spread over many values.
    std::string c;
    for (int k = 0; k < 3; ++k, i /= 26) c += static_cast<char>('A' + i % 26);
    return "S" + c;
  };
  for (int i = 1; i <= 9999; ++i) {
    std::string line;
    if (i % 97 == 0)
      line = "rem note " + std::to_string(i);
    else if (i % 89 == 0)
      line = "";
    else if (i % 13 == 0)
      line = "rem " + code(i % 700) + " = " + std::to_string(i);
    else if (i >= 5000 && i < 5010)
      line = i == 5000 ? "#[ kept block" : (i == 5009 ? "]#" : "BLOCK = " + std::to_string(i));
    else
      line = code(i % 700) + " = new" + std::to_string(i) + (i % 7 == 0 ? "   " : "");
    new_config += line + "\r\n";
  }
  for (int i = 1; i <= 5000; ++i) {
    std::string line = i % 11 == 0 ? "# " + code(i % 650) + " = off" + std::to_string(i)
                                   : code(i % 650) + " = old" + std::to_string(i);
    old_config += line + "\r\n";
  }
  auto script = [](const std::string& who, bool old) {
    std::string s;
    auto add = [&s](const std::string& l) { s += l + "\r\n"; };
    for (int i = 0; i < 500; ++i) add("echo " + who + " head " + std::to_string(i));
    add(old ? "rem Drive assignments generated by an earlier setup"
            : "rem Drive assignments generated by Ombrelin setup");
    for (int i = 0; i < 600; ++i) add("use " + who + " drive " + std::to_string(i));
    add(old ? "rem Path statement generated by an earlier setup"
            : "rem Path statement generated by Ombrelin setup");
    for (int i = 0; i < 600; ++i) add("path " + who + " " + std::to_string(i));
    add("rem Set FreeDos keyboard layout support");
    for (int i = 0; i < 400; ++i) add("keyb " + who + " " + std::to_string(i));
    add("rem Use EMSMagic to provide 4 MB of EMS memory to Tavelor");
    add(old ? "EMSMAGIC.COM /old" : "rem EMSMAGIC.COM");
    for (int i = 0; i < 800; ++i) add("echo " + who + " tail " + std::to_string(i));
    return s;
  };
  old_script = script("old", true);
  new_script = script("new", false);
  return {{"CONFIG.TXT", new_config},
          {"CONFIG.BAK", old_config},
          {"AUTOEXEC.BAK", old_script},
          {"AUTOEXEC.TXT", new_script}};
}

}  // namespace confmerge::testing
