#include "platform/console_keys.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/env.h"

namespace confmerge::platform {

namespace {

// The terminal of standard input in key mode for as long as this lives:
// no echo, and each byte readable as it arrives rather than a line at a
// time (a wait in line mode would not see the rest of a key sequence, nor
// the rest of a word, until Enter). Nothing when standard input is no
// terminal.
class KeyMode {
 public:
  KeyMode() {
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    struct termios key = saved_;
    key.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    key.c_cc[VMIN] = 1;
    key.c_cc[VTIME] = 0;
    set_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &key) == 0;
  }
  ~KeyMode() {
    if (set_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

 private:
  struct termios saved_ {};
  bool set_ = false;
};

// The signals that ask the run to end, held back for as long as this lives;
// `open()` is the mask to wait with, which lets them through.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, s);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  const sigset_t* open() const { return &before_; }

 private:
  sigset_t before_;
};

enum class Wait { Ready, TimedOut, Signalled };

// Waits until standard input can be read (a byte, its end, or an error the
// read will tell), for at most `wait_ms` (no limit when negative). Any
// signal ends the wait (Signalled): the caller decides whether to wait on.
Wait wait_for_input(int wait_ms, const volatile sig_atomic_t* ending) {
  const EndingSignalsHeld held;
  if (*ending != 0) return Wait::Signalled;
  struct pollfd in {
    STDIN_FILENO, POLLIN, 0
  };
  struct timespec left {};
  if (wait_ms >= 0) {
    left.tv_sec = wait_ms / 1000;
    left.tv_nsec = static_cast<long>(wait_ms % 1000) * 1'000'000;
  }
  const int ready = ::ppoll(&in, 1, wait_ms >= 0 ? &left : nullptr, held.open());
  if (ready > 0) return Wait::Ready;
  if (ready == 0) return Wait::TimedOut;
  return errno == EINTR ? Wait::Signalled : Wait::Ready;  // the read says what failed
}

}  // namespace

int read_console_key(const volatile sig_atomic_t* ending) {
  const KeyMode mode;
  for (;;) {
    if (wait_for_input(-1, ending) == Wait::Signalled) {
      if (*ending != 0) return kKeyInterrupted;
      continue;  // a signal that does not end the run: wait on
    }
    unsigned char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool console_key_follows(int wait_ms, const volatile sig_atomic_t* ending) {
  if (::isatty(STDIN_FILENO) == 0) return true;
  const KeyMode mode;
  return wait_for_input(wait_ms, ending) == Wait::Ready;
}

void discard_console_typeahead() {
  if (::isatty(STDIN_FILENO) != 0) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace confmerge::platform
