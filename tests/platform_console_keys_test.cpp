// Keys from the real console: the waits of read_key and key_follows on a
// pipe and on a terminal (a pseudo-terminal the test holds the other end
// of), how a signal ends them, and what the terminal shows meanwhile.
//
// Each check runs in a child process whose standard input is the pipe or
// the terminal: the signal flag it sets is the whole process's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/posix_env.h"
#include "support/test_support.h"

namespace confmerge::platform {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the test types at `typist` and reads what the terminal
// shows there; the child reads keys from `keys`.
struct Pty {
  int typist = -1;
  int keys = -1;
  Pty() {
    typist = posix_openpt(O_RDWR | O_NOCTTY);
    if (typist < 0 || grantpt(typist) != 0 || unlockpt(typist) != 0) return;
    const char* name = ptsname(typist);
    if (name != nullptr) keys = open(name, O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (keys >= 0) close(keys);
    if (typist >= 0) close(typist);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  bool ok() const { return keys >= 0; }

  // What the terminal showed (its echo), without waiting.
  std::string shown() const {
    std::string out;
    char buf[256];
    struct pollfd p {
      typist, POLLIN, 0
    };
    while (poll(&p, 1, 0) > 0) {
      const ssize_t n = read(typist, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
};

// Runs `check` on a PosixEnv in a child whose standard input is `input`
// (held open here, so that a read there waits). `feed` (may be empty)
// is typed at `typist` after `feed_after`. A child still waiting after
// five seconds is given a line end, so that a wait that never ends fails
// instead of hanging. True when the child's check held.
bool in_child(int input, const std::function<bool(Env&)>& check, int typist = -1,
              const std::string& feed = "", std::chrono::milliseconds feed_after = 0ms) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(input, STDIN_FILENO) < 0) _exit(2);
    auto env = make_posix_env(".");
    _exit(check(*env) ? 0 : 1);
  }
  if (!feed.empty()) {
    std::this_thread::sleep_for(feed_after);
    if (write(typist, feed.data(), feed.size()) != static_cast<ssize_t>(feed.size())) return false;
  }
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    if (waited == 5000 && write(typist, "\n", 1) != 1) kill(pid, SIGKILL);
    std::this_thread::sleep_for(1ms);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A signal that came before the wait began (as one can between the prompt
// being written and the read starting) ends the wait at once: nobody may
// be left waiting for a key once the run was asked to end.
TEST(ConsoleKeys, ASignalThatCameBeforeTheWaitEndsIt) {
  const auto noted_then = [](std::function<bool(Env&)> check) {
    return [check](Env& env) {
      catch_interrupts();
      raise(SIGTERM);
      return check(env) && env.interrupted() == SIGTERM;
    };
  };
  const auto read_ends = [](Env& env) { return env.read_key() == kKeyInterrupted; };

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_TRUE(in_child(pipe_fds[0], noted_then(read_ends), pipe_fds[1])) << "read_key on a pipe";
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  Pty pty;
  ASSERT_TRUE(pty.ok());
  EXPECT_TRUE(in_child(pty.keys, noted_then(read_ends), pty.typist)) << "read_key on a terminal";
  EXPECT_TRUE(
      in_child(pty.keys, noted_then([](Env& env) { return !env.key_follows(-1); }), pty.typist))
      << "key_follows on a terminal, with no limit";
}

// While it waits for the rest of a key or a word, the terminal delivers each
// byte as it comes (no line end needed) and echoes none of them; afterwards
// it is as it was.
TEST(ConsoleKeys, TheWaitSeesEachByteAndEchoesNone) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  struct termios before {};
  ASSERT_EQ(tcgetattr(pty.keys, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  ASSERT_TRUE(before.c_lflag & ECHO);
  EXPECT_TRUE(in_child(
      pty.keys,
      [](Env& env) {
        return env.key_follows(2000) && env.read_key() == 'u' && env.read_key() == 'i';
      },
      pty.typist, "ui", 100ms));
  EXPECT_EQ(pty.shown(), "");
  struct termios after {};
  ASSERT_EQ(tcgetattr(pty.keys, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);

  // Nothing typed: the wait ends when its time is up.
  EXPECT_TRUE(in_child(pty.keys, [](Env& env) { return !env.key_follows(50); }));
}

}  // namespace
}  // namespace confmerge::platform
