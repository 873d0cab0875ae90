// UTF-8 as the program's text output meets it: the bytes of the user's
// files are 8-bit text of no known encoding, and whatever must be shown in
// UTF-8 (a quoted name, a JSON string) asks here where the valid characters
// are.
//
// Utf8Display turns any bytes into valid UTF-8 for display: each byte that
// is not part of a valid character becomes U+FFFD, the rest stand as they
// are. It takes the bytes in pieces of any size, so a line longer than
// memory can be shown: a character cut by a piece's end is completed by the
// next piece.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace confmerge {

// The length of the valid UTF-8 character that starts at `at`, or 0 when
// the byte there starts none (a lone continuation byte, an overlong form,
// a surrogate, a code point past U+10FFFF, or a character cut off by the
// end of `s`).
std::size_t utf8_length(std::string_view s, std::size_t at);

// Whether all of `s` is valid UTF-8.
bool valid_utf8(std::string_view s);

class Utf8Display {
 public:
  // Appends the display form of `piece` to *out; a character that may go on
  // in the next piece is held back until then.
  void add(std::string_view piece, std::string* out);
  // Appends what was held back (bytes that never became a character, each
  // as U+FFFD) and starts afresh.
  void finish(std::string* out);
  // Whether every byte given since the start was part of a valid character.
  bool valid() const { return valid_; }

 private:
  std::string held_;  // at most 3 bytes: the start of a character
  bool valid_ = true;
};

// The display form of `s` at once.
std::string utf8_display(std::string_view s);

}  // namespace confmerge
