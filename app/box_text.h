// The failure box's message as the terminal shows it: the bytes decoded as
// characters of the locale the box runs under, and lines wrapped by the
// columns those characters take (a letter of two bytes takes one column, a
// wide character two, a combining mark none), never inside a character.
//
// The box (curses_dialog.cpp) turns each message line into shown text once
// the locale is set, wraps it to the room it has, and draws it with the
// curses wide-character calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace confmerge {

// `bytes` as characters of the current locale (LC_CTYPE). A byte that
// starts no character there, and a character the terminal cannot show (a
// control character), each become one '?', as GNU tools show them.
std::wstring shown_text(std::string_view bytes);

// The columns `text` takes on the terminal.
int columns(std::wstring_view text);

// How many characters from the start of `text` fit in `cols` columns (the
// combining marks after the last one that fits included).
std::size_t fitting(std::wstring_view text, int cols);

// Breaks `text` into lines of at most `width` columns, at blanks where it
// can (the blanks at a break are dropped), else in the middle of a word,
// and appends them to `out`. A character wider than a whole line stands on
// a line of its own.
void wrap_into(std::wstring_view text, int width, std::vector<std::wstring>& out);

}  // namespace confmerge
