#include "app/utf8.h"

namespace confmerge {

namespace {

// U+FFFD, the replacement character, in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length a character that starts with byte `c` has, or 0 when no
// character starts with it.
std::size_t expected_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// Whether `s`, shorter than the character its first byte starts, can still
// become that character: every byte a continuation byte, the second within
// the range its lead allows (no overlong form, no surrogate, nothing past
// U+10FFFF).
bool could_become_character(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty() || expected_length(byte(0)) <= s.size()) return false;
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((byte(i) & 0xC0) != 0x80) return false;
  if (s.size() < 2) return true;
  switch (byte(0)) {
    case 0xE0: return byte(1) >= 0xA0;
    case 0xED: return byte(1) <= 0x9F;
    case 0xF0: return byte(1) >= 0x90;
    case 0xF4: return byte(1) <= 0x8F;
    default: return true;
  }
}

}  // namespace

std::size_t utf8_length(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t n = expected_length(byte(at));
  if (n <= 1) return n;
  if (at + n > s.size()) return 0;
  static constexpr unsigned kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
  static constexpr unsigned kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  unsigned cp = byte(at) & kLeadBits[n];
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  if (cp < kSmallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void Utf8Display::add(std::string_view piece, std::string* out) {
  // The held bytes and the start of the piece are joined only as far as a
  // character reaches; the rest is read where it stands.
  while (!held_.empty() && !piece.empty()) {
    held_ += piece.front();
    piece.remove_prefix(1);
    if (utf8_length(held_, 0) == held_.size()) {
      out->append(held_);
      held_.clear();
    } else if (!could_become_character(held_)) {
      // The first byte starts no character after all: it alone is
      // replaced, and the bytes after it are read afresh.
      std::string rest = held_.substr(1);
      held_.clear();
      valid_ = false;
      out->append(kReplacement);
      add(rest, out);
    }
  }
  std::size_t i = 0;
  while (i < piece.size()) {
    const std::size_t n = utf8_length(piece, i);
    if (n > 0) {
      out->append(piece.substr(i, n));
      i += n;
    } else if (could_become_character(piece.substr(i))) {
      held_.assign(piece.substr(i));
      return;
    } else {
      valid_ = false;
      out->append(kReplacement);
      ++i;
    }
  }
}

void Utf8Display::finish(std::string* out) {
  for (std::size_t i = 0; i < held_.size(); ++i) out->append(kReplacement);
  if (!held_.empty()) valid_ = false;
  held_.clear();
}

std::string utf8_display(std::string_view s) {
  Utf8Display display;
  std::string out;
  out.reserve(s.size());
  display.add(s, &out);
  display.finish(&out);
  return out;
}

}  // namespace confmerge
