#include "app/box_text.h"

#include <cwchar>

namespace confmerge {

namespace {

constexpr wchar_t kUnshown = L'?';

// The columns one character takes; every character of shown text has a
// width (shown_text replaced those that have none).
int width_of(wchar_t c) {
  const int w = ::wcwidth(c);
  return w < 0 ? 1 : w;
}

}  // namespace

std::wstring shown_text(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < bytes.size()) {
    wchar_t c = 0;
    const std::size_t n = std::mbrtowc(&c, bytes.data() + at, bytes.size() - at, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      // Not a character here (or cut off at the end, or a NUL byte).
      out += kUnshown;
      state = std::mbstate_t{};
      ++at;
      continue;
    }
    out += ::wcwidth(c) < 0 ? kUnshown : c;
    at += n;
  }
  return out;
}

int columns(std::wstring_view text) {
  int cols = 0;
  for (wchar_t c : text) cols += width_of(c);
  return cols;
}

std::size_t fitting(std::wstring_view text, int cols) {
  std::size_t n = 0;
  int used = 0;
  while (n < text.size() && used + width_of(text[n]) <= cols) used += width_of(text[n++]);
  return n;
}

void wrap_into(std::wstring_view text, int width, std::vector<std::wstring>& out) {
  std::size_t start = 0;
  for (;;) {
    const std::wstring_view rest = text.substr(start);
    std::size_t fit = fitting(rest, width);
    if (fit == 0) fit = 1;  // wider than the line: it goes alone
    if (fit >= rest.size()) {
      out.emplace_back(rest);
      return;
    }
    // The last blank at or before the first character that does not fit.
    std::size_t cut = rest.rfind(L' ', fit);
    std::size_t next = cut;
    if (cut == std::wstring_view::npos || cut == 0) {
      cut = fit;  // one word longer than the line
      next = fit;
    } else {
      while (next < rest.size() && rest[next] == L' ') ++next;
    }
    std::size_t end = cut;
    while (end > 0 && rest[end - 1] == L' ') --end;
    out.emplace_back(rest.substr(0, end));
    start += next;
  }
}

}  // namespace confmerge
