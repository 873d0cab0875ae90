// The checks of the seam (Env::could_*): asked first, each says what its
// call then does, and changes nothing. Every case of a table is set up
// afresh twice, once for the check and once for the call; as root the
// table runs again as a plain user, for whom permissions count.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/mem_env.h"
#include "platform/posix_env.h"
#include "support/locking_child.h"
#include "support/test_support.h"

namespace confmerge::platform {
namespace {

using confmerge::testing::LockingChild;
using confmerge::testing::ScratchDir;

// A user and group that are nobody's on a test machine.
constexpr uid_t kOtherUser = 4343;
constexpr uid_t kPlainUser = 4242;

// The folder as it stands: each entry's kind, mode, owner and bytes.
std::map<std::string, std::string> snapshot(const ScratchDir& dir) {
  std::map<std::string, std::string> entries;
  for (const std::string& name : dir.list()) {
    struct stat st;
    lstat(dir.file(name).c_str(), &st);
    std::string bytes;
    if (S_ISREG(st.st_mode) && (st.st_mode & 0444) != 0) {
      try {
        bytes = dir.read(name);
      } catch (...) {
        bytes = "(unreadable)";
      }
    }
    entries[name] = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " + bytes;
  }
  return entries;
}

// One situation of the name "CONFIG.TXT" in a folder owned by `owner`.
struct Situation {
  const char* what;
  std::function<void(const ScratchDir&)> make;
  bool needs_root = false;  // sets up another user's file
};

void file(const ScratchDir& dir, const std::string& name, mode_t mode) {
  dir.write(name, "user's lines\r\n");
  chmod(dir.file(name).c_str(), mode);
}

const std::vector<Situation>& situations() {
  static const std::vector<Situation> all = {
      {"nothing there", [](const ScratchDir&) {}},
      {"a plain file", [](const ScratchDir& d) { file(d, "CONFIG.TXT", 0644); }},
      {"spelled otherwise", [](const ScratchDir& d) { file(d, "config.txt", 0644); }},
      {"a read-only file", [](const ScratchDir& d) { file(d, "CONFIG.TXT", 0444); }},
      {"a file of mode 000", [](const ScratchDir& d) { file(d, "CONFIG.TXT", 0); }},
      {"a file that cannot be read", [](const ScratchDir& d) { file(d, "CONFIG.TXT", 0200); }},
      {"a folder", [](const ScratchDir& d) { mkdir(d.file("CONFIG.TXT").c_str(), 0755); }},
      {"a symbolic link", [](const ScratchDir& d) {
         file(d, "elsewhere", 0644);
         symlink("elsewhere", d.file("CONFIG.TXT").c_str());
       }},
      {"a read-only folder", [](const ScratchDir& d) {
         file(d, "CONFIG.TXT", 0644);
         chmod(d.path().c_str(), 0555);
       }},
      {"another user's file", [](const ScratchDir& d) {
         file(d, "CONFIG.TXT", 0644);
         chown(d.file("CONFIG.TXT").c_str(), kOtherUser, kOtherUser);
       }, true},
      {"another user's file in a sticky folder", [](const ScratchDir& d) {
         file(d, "CONFIG.TXT", 0666);
         chown(d.file("CONFIG.TXT").c_str(), kOtherUser, kOtherUser);
         chmod(d.path().c_str(), 01777);
         chown(d.path().c_str(), kOtherUser, kOtherUser);
       }, true},
  };
  return all;
}

// A call and its check, each giving the errno value it ends with (0: done).
struct CallAndCheck {
  const char* what;
  std::function<int(Env&)> call;
  std::function<int(Env&)> check;
};


const std::vector<CallAndCheck>& calls() {
  static const std::vector<CallAndCheck> all = {
      {"create_exclusive",
       [](Env& env) {
         int e = 0;
         const auto file = env.create_exclusive("CONFIG.TXT", &e);
         return file ? 0 : e;
       },
       [](Env& env) { return env.could_create("CONFIG.TXT"); }},
      {"create_beside",
       [](Env& env) {
         int e = 0;
         const auto file = env.create_beside("CONFIG.TXT", ".CONFIG.TXT.cmnew", &e);
         return file ? 0 : e;
       },
       [](Env& env) { return env.could_create_beside("CONFIG.TXT", ".CONFIG.TXT.cmnew"); }},
      {"rename_over",
       [](Env& env) { return env.rename_over(".fresh", "CONFIG.TXT"); },
       [](Env& env) { return env.could_rename_over("CONFIG.TXT"); }},
      {"erase", [](Env& env) { return env.erase("CONFIG.TXT") ? 0 : -1; },
       [](Env& env) { return env.could_erase("CONFIG.TXT") == 0 ? 0 : -1; }},
  };
  return all;
}

// Acts as `uid` (and the group of that number) from now on. Only a
// process whose saved user is root can go back and forth.
void act_as(uid_t uid) {
  if (seteuid(0) != 0 || setegid(uid) != 0 || seteuid(uid) != 0) std::abort();
}

// Runs the table as `user` (with `switching`, the cases are set up and
// looked at as root); one line per disagreement, or change made by a check.
std::vector<std::string> disagreements(uid_t user, bool switching, bool held_by_another) {
  std::vector<std::string> found;
  const auto setting_up = [&] {
    if (switching) act_as(0);
  };
  const auto acting = [&] {
    if (switching) act_as(user);
  };
  const bool root = geteuid() == 0 || switching;
  for (const Situation& s : situations()) {
    if (s.needs_root && !root) continue;
    for (const CallAndCheck& c : calls()) {
      int outcome[2] = {0, 0};
      for (int as_call = 0; as_call < 2; ++as_call) {
        setting_up();
        {
          ScratchDir dir;
          // The file a rename moves is the run's own.
          file(dir, ".fresh", 0600);
          chown(dir.file(".fresh").c_str(), user, user);
          chown(dir.path().c_str(), user, user);
          s.make(dir);
          std::unique_ptr<LockingChild> holder;
          if (held_by_another) holder = std::make_unique<LockingChild>(dir.file("CONFIG.TXT"), LOCK_SH);
          const auto before = snapshot(dir);
          acting();
          auto env = make_posix_env(dir.path());
          outcome[as_call] = as_call ? c.call(*env) : c.check(*env);
          env.reset();
          setting_up();
          if (!as_call && snapshot(dir) != before)
            found.push_back(std::string(c.what) + " check on " + s.what + " changed the folder");
          holder.reset();
          chmod(dir.path().c_str(), 0700);
        }
        acting();
      }
      if (outcome[0] != outcome[1])
        found.push_back(std::string(c.what) + " on " + s.what + (held_by_another ? " (held)" : "") +
                        ": the check says " + std::strerror(outcome[0]) + ", the call gives " +
                        std::strerror(outcome[1]));
    }
  }
  return found;
}

TEST(EnvChecksTest, EachCheckSaysWhatItsCallDoes) {
  for (bool held : {false, true}) {
    for (const std::string& line : disagreements(geteuid(), false, held)) ADD_FAILURE() << line;
  }
}

TEST(EnvChecksTest, EachCheckSaysWhatItsCallDoesForAPlainUser) {
  if (geteuid() != 0) GTEST_SKIP() << "the table already ran as a plain user";
  // The child runs the table as another user and reports on a pipe.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    // Root stays the saved user, to set each case up.
    if (setgroups(0, nullptr) != 0 || setresgid(kPlainUser, kPlainUser, 0) != 0 ||
        setresuid(kPlainUser, kPlainUser, 0) != 0)
      _exit(100);
    std::string text;
    for (bool held : {false, true})
      for (const std::string& line : disagreements(kPlainUser, true, held)) text += line + "\n";
    if (!text.empty() && write(out[1], text.data(), text.size()) < 0) _exit(101);
    _exit(text.empty() ? 0 : 1);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
}

TEST(EnvChecksTest, MemEnvChecksSayWhatItsCallsDo) {
  struct Case {
    const char* what;
    // Sets the case up; what it gives is held (by "another program")
    // while the check or the call is made.
    std::function<std::unique_ptr<File>(MemEnv&)> make;
  };
  const std::vector<Case> cases = {
      {"nothing there", [](MemEnv&) { return nullptr; }},
      {"a plain file", [](MemEnv& m) { m.put("CONFIG.TXT", "x"); return nullptr; }},
      {"a read-only file", [](MemEnv& m) { m.put("config.txt", "x", 0444); return nullptr; }},
      {"a folder", [](MemEnv& m) { m.make_folder("CONFIG.TXT"); return nullptr; }},
      {"a held file", [](MemEnv& m) {
         m.put("CONFIG.TXT", "x");
         int e = 0;
         return m.open_shared("CONFIG.TXT", &e);
       }},
  };
  for (const Case& k : cases) {
    for (const CallAndCheck& c : calls()) {
      int outcome[2] = {0, 0};
      for (int as_call = 0; as_call < 2; ++as_call) {
        MemEnv mem;
        mem.put(".fresh", "new", 0600);
        std::unique_ptr<File> held = k.make(mem);
        outcome[as_call] = as_call ? c.call(mem) : c.check(mem);
      }
      EXPECT_EQ(outcome[0], outcome[1]) << c.what << " on " << k.what;
    }
  }
}

}  // namespace
}  // namespace confmerge::platform
