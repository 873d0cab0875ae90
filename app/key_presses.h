// Key presses for the plain failure prompt, read from the console a byte at
// a time (Env::read_key) and put together the way a terminal sends them.
//
// One key press is one of:
// - a single byte: a letter, a digit, Enter, a blank, a control key;
// - Esc alone;
// - an escape sequence, read whole by the ECMA-48 rules: Esc '[' (or the
//   byte 0x9B) with parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F
//   and a final byte 0x40-0x7E (arrows, function keys, and the Linux
//   console's Esc '[' '[' and one more byte for F1-F5); Esc 'O' (or 0x8F)
//   with parameter bytes before its final byte (xterm's modified arrows,
//   Esc 'O' '5' 'D'); and Esc with intermediate bytes and a final byte
//   0x30-0x7E, which covers every other two- and three-byte sequence, Alt
//   with a key included;
// - a character of several bytes (UTF-8).
// A sequence or a character chooses nothing, whatever bytes it holds.
//
// On a terminal the bytes of one key arrive together: a byte that does not
// follow at once (Env::key_follows) is a key press of its own, so a lone Esc
// is told from a sequence, and a sequence cut short ends where it was cut.
// Elsewhere (a file, a pipe) only the bytes decide: Esc is alone when the
// byte after it starts no sequence. A byte that cannot continue a sequence
// or a character ends it, and is the next key press.
#pragma once

#include "platform/env.h"

namespace confmerge {

struct KeyPress {
  enum class Kind {
    Byte,         // a single byte, in `byte`
    Esc,          // Esc alone
    Sequence,     // an escape sequence or a character of several bytes
    Ended,        // the input has ended or cannot be read
    Interrupted,  // a signal asked the run to end
  };
  Kind kind = Kind::Ended;
  int byte = 0;
};

class KeyPresses {
 public:
  explicit KeyPresses(platform::Env& env) : env_(env) {}

  KeyPress next();

  // After a key that chose: on a terminal, drops the rest of the line it
  // began (the keys that follow it, each soon after the one before, up to
  // and including a line end), so that a word typed as the answer ("quit"
  // and Enter) is taken whole and nothing of it is left for the shell.
  // Nothing on any other input, where each byte answers one prompt.
  void drop_rest_of_line();

 private:
  int next_byte();
  int following();
  KeyPress control_sequence();
  KeyPress single_shift();
  KeyPress escape_sequence(int first);
  KeyPress character(int lead);
  KeyPress cut_short(int b);

  // No byte: none kept, or none followed at once.
  static constexpr int kNone = -100;

  platform::Env& env_;
  int pending_ = kNone;  // read ahead, not yet part of a key press
};

}  // namespace confmerge
