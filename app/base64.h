// Base64 (RFC 4648, the standard alphabet, with padding), for the exact
// bytes of a name or a line that a JSON string cannot hold as they are.
// Base64Encoder takes the bytes in pieces of any size, so a line longer
// than memory can be written a piece at a time.
#pragma once

#include <string>
#include <string_view>

namespace confmerge {

class Base64Encoder {
 public:
  // Appends the encoding of `piece` to *out, but for up to two bytes held
  // back to make a whole group of three with the next piece.
  void add(std::string_view piece, std::string* out);
  // Appends the last group, padded with '=', and starts afresh.
  void finish(std::string* out);

 private:
  unsigned char held_[2] = {0, 0};
  std::size_t count_ = 0;
};

std::string base64(std::string_view bytes);

}  // namespace confmerge
