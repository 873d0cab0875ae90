// The failure dialog: shows a failure's message and lets the user choose.
//
// Two faces: a box drawn with ncurses when the console is a terminal that
// can be addressed by position (curses_dialog.cpp), and a plain prompt on
// standard error answered by one key from standard input (plain_dialog.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace confmerge {

struct DialogResult {
  enum class Kind {
    Chosen,       // `choice` was taken
    Closed,       // closed without a choice (Esc): show it again
    InputEnded,   // no more input can come: the run must end
    Interrupted,  // a signal (Env::interrupted()) asked the run to end
  };
  Kind kind = Kind::InputEnded;
  std::size_t choice = 0;
};

class Dialog {
 public:
  virtual ~Dialog() = default;
  // `message` may hold ';', each starting a new line; `os_note` (may be
  // empty) stands on a line of its own below it.
  virtual DialogResult ask(std::string_view message, std::string_view os_note,
                           const std::vector<std::string>& choices) = 0;
};

// The plain prompt: the message lines, then " (", the choices joined by
// ", ", ") "; one key chooses by first letter (either case); Esc is no
// choice; the end of input ends the run.
std::unique_ptr<Dialog> make_plain_dialog(platform::Env& env);

// The ncurses box on the terminal of standard input and output, or nullptr
// when that terminal cannot be addressed by position. A signal that `env`
// notes ends the wait for a key.
std::unique_ptr<Dialog> make_curses_dialog(platform::Env& env);

// The curses box when the console allows it, else the plain prompt. The
// terminal is only taken over when a failure is shown.
std::unique_ptr<Dialog> make_console_dialog(platform::Env& env);

}  // namespace confmerge
