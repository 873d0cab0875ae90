// Comparisons and string operations over bytes.
//
// Conditions run once per record over fields of up to 999 bytes, many times
// per run, so the tests that only look at a string's start (loose equality
// and its upper-cased and blank-free forms) stop as soon as the answer is
// known instead of building the whole transformed string first.
#include "engine/compare.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace confmerge {

namespace {

inline unsigned char to_upper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 0x20) : c;
}

// The position of the first byte at or after i that is not a blank, or
// s.size(). A blank line is 999 blanks, so runs of blanks are passed over
// eight bytes at a time.
inline std::size_t skip_blanks(std::string_view s, std::size_t i) {
  // Mostly the byte itself is no blank.
  if (i < s.size() && s[i] != ' ') return i;
  constexpr std::uint64_t kBlanks = 0x2020202020202020u;
  while (i + 8 <= s.size()) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w != kBlanks) break;
    i += 8;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

}  // namespace

bool loose_eq(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) return false;
  // The right side is a short literal tested against every record of a
  // table: a plain loop costs less than a call to memcmp.
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool exact_eq(std::string_view a, std::string_view b) { return a == b; }

bool byte_less(std::string_view a, std::string_view b) {
  // std::string_view::compare goes through char_traits<char>::compare, which
  // is memcmp: unsigned bytes, shorter prefix first.
  return a.compare(b) < 0;
}

bool occurs_in(std::string_view a, std::string_view b) {
  return !a.empty() && b.find(a) != std::string_view::npos;
}

bool is_empty(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::string remove_blanks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ') out.push_back(c);
  return out;
}

std::string blank_free_left(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = skip_blanks(s, 0); i < s.size() && out.size() < n; i = skip_blanks(s, i + 1))
    out.push_back(s[i]);
  return out;
}

std::string_view from(std::string_view s, std::size_t start) {
  if (start == 0) start = 1;  // a start before the first byte reads from the first
  if (start > s.size()) return {};
  return s.substr(start - 1);
}

std::string_view left(std::string_view s, std::size_t n) { return s.substr(0, std::min(n, s.size())); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(to_upper(static_cast<unsigned char>(c)));
  return out;
}

std::size_t blank_free_upper_left(std::string_view s, char* out, std::size_t n) {
  // Mostly a line's first dozen bytes hold a blank or two: a byte at a
  // time, with runs of blanks passed over as skip_blanks does.
  std::size_t written = 0;
  for (std::size_t i = 0; i < s.size() && written < n; ++i) {
    const char c = s[i];
    if (c != ' ') {
      out[written++] = static_cast<char>(to_upper(static_cast<unsigned char>(c)));
      continue;
    }
    i = skip_blanks(s, i) - 1;
  }
  return written;
}

bool blank_free_upper_begins_with(std::string_view s, std::string_view prefix) {
  std::size_t matched = 0;
  for (std::size_t i = skip_blanks(s, 0); i < s.size() && matched < prefix.size();
       i = skip_blanks(s, i + 1)) {
    if (to_upper(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(prefix[matched]))
      return false;
    ++matched;
  }
  return matched == prefix.size();
}

bool upper_begins_with(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (to_upper(static_cast<unsigned char>(s[i])) != static_cast<unsigned char>(prefix[i]))
      return false;
  return true;
}

}  // namespace confmerge
