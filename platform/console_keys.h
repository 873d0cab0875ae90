// Keys from standard input, as the real console gives them to the failure
// prompt and the failure box (PosixEnv's read_key, key_follows and
// discard_typeahead are these).
//
// A terminal is put in key mode (unechoed, a byte at a time) only while one
// of these waits or reads, and is given back as it was found before the
// call returns, so that nothing the run does afterwards, nor the shell,
// finds it changed.
//
// A wait for input ends when a signal that asks the run to end (SIGINT,
// SIGTERM, SIGHUP) comes, including one that came just before the wait
// began: those signals are held back while `ending` is looked at and let
// through only inside the wait itself, so that none can slip in between the
// look and the wait and leave it waiting for a key that nobody will press.
#pragma once

#include <signal.h>

namespace confmerge::platform {

// One byte from standard input; -1 at its end or when it cannot be read;
// kKeyInterrupted once `*ending` (set by the signal handler) is not 0.
int read_console_key(const volatile sig_atomic_t* ending);

// True when standard input can be read within `wait_ms` (no limit when
// negative), or at once when it is no terminal. False when the time passed,
// or when a signal cut the wait short.
bool console_key_follows(int wait_ms, const volatile sig_atomic_t* ending);

// Drops what was typed on a terminal and not read yet.
void discard_console_typeahead();

}  // namespace confmerge::platform
