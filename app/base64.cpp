/*
 * Encodes bytes as Base64 text appended to the caller's string. Whole groups of three go straight
 * from each piece, one or two leftover bytes wait in held_ for the next add, and finish pads what
 * was never completed.
 */
#include "app/base64.h"

namespace confmerge {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// `n` (1 to 3) bytes as four characters, '=' for the missing ones.
void encode_group(const unsigned char* b, std::size_t n, std::string* out) {
  // Missing bytes count as zero bits: the single byte 0x4D gives indexes 19 and 16, so "TQ==".
  const unsigned v = (unsigned{b[0]} << 16) | (n > 1 ? unsigned{b[1]} << 8 : 0u) | (n > 2 ? b[2] : 0u);
  const char group[4] = {kAlphabet[(v >> 18) & 63], kAlphabet[(v >> 12) & 63],
                         n > 1 ? kAlphabet[(v >> 6) & 63] : '=', n > 2 ? kAlphabet[v & 63] : '='};
  out->append(group, 4);
}

}  // namespace

void Base64Encoder::add(std::string_view piece, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t n = piece.size();
  out->reserve(out->size() + (count_ + n) / 3 * 4 + 4);
  // Afterwards either held_ is empty or the piece is used up, so the last loop never stores a
  // third byte.
  while (count_ > 0 && count_ < 3 && n > 0) {
    if (count_ == 2) {
      const unsigned char group[3] = {held_[0], held_[1], *p};
      encode_group(group, 3, out);
      count_ = 0;
    } else {
      held_[count_++] = *p;
    }
    ++p;
    --n;
  }
  for (; n >= 3; p += 3, n -= 3) encode_group(p, 3, out);
  for (; n > 0; ++p, --n) held_[count_++] = *p;
}

void Base64Encoder::finish(std::string* out) {
  if (count_ > 0) encode_group(held_, count_, out);
  count_ = 0;
}

std::string base64(std::string_view bytes) {
  Base64Encoder encoder;
  std::string out;
  encoder.add(bytes, &out);
  encoder.finish(&out);
  return out;
}

}  // namespace confmerge
