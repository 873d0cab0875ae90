/*
 * Scans a name once to choose its quoting, then builds the result. A name that needs no escapes,
 * has an apostrophe and holds nothing a shell expands goes whole into double quotes; any other is
 * rebuilt in a second pass as adjoining parts, switching quoting style as the bytes demand.
 */
#include "app/quote.h"

#include <cstddef>

#include "app/utf8.h"

namespace confmerge {

namespace {

bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// One byte as written inside $'...'.
std::string escaped(unsigned char c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default: {
      // Three octal digits, leading zeros kept: 0xE9 is 233, which gives 3, 5 and 1, so \351.
      const char digits[] = {'\\', static_cast<char>('0' + (c >> 6)),
                             static_cast<char>('0' + ((c >> 3) & 7)),
                             static_cast<char>('0' + (c & 7))};
      return std::string(digits, 4);
    }
  }
}

}  // namespace

std::string quote_name(std::string_view name) {
  bool plain = true;  // nothing to escape
  bool apostrophe = false;
  bool expands = false;  // a byte a shell expands between double quotes
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const std::size_t n = utf8_length(name, i);
    if (n == 0 || control(c)) {
      plain = false;
      // The other two flags may be incomplete here, but they count only while plain holds.
      break;
    }
    apostrophe |= c == '\'';
    expands |= c == '"' || c == '$' || c == '`' || c == '\\' || c == '!';
    i += n;
  }
  if (plain && apostrophe && !expands) return "\"" + std::string(name) + "\"";

  // The parts: '...' for what stands as it is, \' for an apostrophe, $'...'
  // for the bytes that must be escaped.
  enum class Part { Quoted, Apostrophe, Escaped };
  std::string out = "'";
  Part part = Part::Quoted;
  // An apostrophe part stands outside quotes, so leaving it closes nothing: a'b$ becomes
  // 'a'\''b$'.
  const auto enter = [&](Part next) {
    if (part == next) return;
    if (part != Part::Apostrophe) out += '\'';  // closes '...' or $'...'
    if (next == Part::Quoted) out += '\'';
    if (next == Part::Escaped) out += "$'";
    part = next;
  };
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const std::size_t n = utf8_length(name, i);
    if (n == 0 || control(c)) {
      enter(Part::Escaped);
      out += escaped(c);
      // Steps by one byte, not by n, which may be 0 here and would loop forever.
      ++i;
    } else if (c == '\'') {
      enter(Part::Apostrophe);
      out += "\\'";
      ++i;
    } else {
      enter(Part::Quoted);
      out.append(name.substr(i, n));
      i += n;
    }
  }
  if (part != Part::Apostrophe) out += '\'';
  return out;
}

}  // namespace confmerge
