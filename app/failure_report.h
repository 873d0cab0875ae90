// The failure report: the one way a failed operation reaches the user.
//
// For each failure, in this order:
// 1. An open failure (general code 21) with DOS error 32 (the file is in use
//    by another process) that allows default is answered Default at once,
//    with nothing shown.
// 2. The message is composed: "Error" or "Warning", a blank, the subsystem
//    (or "???"), "/" and the subcode (or "/???"), two blanks and the
//    description when there is one, then ": " and the file name, or else
//    ": " and the operation when there is one.
// 3. The OS note "(DOS Error n)" when there is a platform error.
// 4. The choices: "Quit", then "Retry" and "Default" where allowed.
// 5. The dialog shows them until a choice is taken; Retry and Default are
//    the answer; Quit writes to standard error a line break, the message, a
//    blank and the OS note (when there is one), then for each active routine
//    from the innermost outwards a line break and "Called from NAME(n)  ",
//    with no final line break, and ends the run with status 1 (RunEnded).
//    When no more input can come, the answer is Quit.
// 6. A signal (SIGINT, SIGTERM, SIGHUP) while the dialog waits ends the run
//    as Quit does, with status 128 + the signal's number. One that comes
//    between two operations (interrupted()) writes a line break,
//    "Interrupted by " and the signal's name, then the "Called from" lines,
//    and ends the run the same way.
// 7. A FailureWatch, when one is given, is told how each failure was
//    settled, with the chain of routines active at it, before the run goes
//    on or ends (the --json result lists them).
#pragma once

#include <string>
#include <vector>

#include "app/dialog.h"
#include "engine/call_stack.h"
#include "engine/failure.h"
#include "platform/env.h"

namespace confmerge {

std::string compose_message(const FailureRecord& failure);
std::string os_note(const FailureRecord& failure);
std::vector<std::string> choices_for(const FailureRecord& failure);
// What Quit writes to standard error.
std::string quit_text(const std::string& message, const std::string& note,
                      const CallStack& calls);
// What a signal between two operations writes to standard error.
std::string interrupted_text(int signal, const CallStack& calls);

// How the report settled a failure.
enum class Settled {
  kRetry,
  kDefault,
  kDefaultSilently,  // a file another program holds: Default, nothing shown
  kQuit,             // chosen, or no more input could come
  kInterrupted,      // a signal came while the dialog waited
};

// Told of each failure as the report settles it.
class FailureWatch {
 public:
  virtual ~FailureWatch() = default;
  virtual void settled(const FailureRecord& failure, const CallStack& calls, Settled how) = 0;
};

class ConsoleFailureReport final : public FailureReport {
 public:
  ConsoleFailureReport(platform::Env& env, const CallStack& calls, Dialog& dialog,
                       FailureWatch* watch = nullptr)
      : env_(env), calls_(calls), dialog_(dialog), watch_(watch) {}
  Answer report(const FailureRecord& failure) override;
  [[noreturn]] void interrupted(int signal) override;

 private:
  platform::Env& env_;
  const CallStack& calls_;
  Dialog& dialog_;
  FailureWatch* watch_;
};

}  // namespace confmerge
