/*
 * Judges each setting by comparing ancestor, old and new text. All ancestor lines must be in
 * before the first old line, which is judged on arrival; new lines then ask against those
 * verdicts.
 */
#include "merge/new_defaults.h"

namespace confmerge {

namespace {

std::string_view without_blanks_around(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A code and a text as one key: the code is always four bytes wide.
std::string key(std::string_view code, std::string_view text) {
  std::string k(code);
  // Padding keeps pairs apart: "COM" with "1=x" gives "COM 1=x", while "COM1" with "=x" gives
  // "COM1=x".
  k.resize(4, ' ');
  k += without_blanks_around(text);
  return k;
}

}  // namespace

void NewDefaults::ancestor_line(std::string_view code, std::string_view text) {
  ancestor_.insert(key(code, text));
}

void NewDefaults::old_line(std::string_view code, std::string_view text) {
  // The last old line of a code decides: a changed duplicate erases an earlier unchanged verdict.
  if (ancestor_.count(key(code, text)) != 0)
    unchanged_[std::string(code)] = std::string(without_blanks_around(text));
  else
    unchanged_.erase(std::string(code));
}

bool NewDefaults::new_line_stays(std::string_view code, std::string_view new_text) {
  auto it = unchanged_.find(code);
  if (it == unchanged_.end()) return false;
  // The same text: nothing changes either way, nothing to tell.
  if (without_blanks_around(new_text) != it->second && noted_.insert(std::string(code)).second)
    taken_.push_back({std::string(code), std::string(new_text), it->second});
  return apply_;
}

bool NewDefaults::new_part_stays(std::string_view code, const std::string& ancestor,
                                 const std::string& old_part, const std::string& new_part) {
  // Parts compare exactly, blanks included; an equal new part is not noted, as either choice gives
  // the same lines.
  if (ancestor != old_part || new_part == old_part) return false;
  taken_.push_back({std::string(code), new_part, old_part});
  return apply_;
}

}  // namespace confmerge
