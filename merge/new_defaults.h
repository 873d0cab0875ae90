// --three-way's rule: a setting the user never changed takes the new
// setup's default.
//
// The merges carry every old setting over, since without a common ancestor
// they cannot tell a setting the user chose from one the old setup wrote.
// The ancestor is the previous setup's file (CONFIG.PRV, AUTOEXEC.PRV: the
// run's view of the state gives them under these names, and nothing when
// it has none). For each new line that would take an old line's text:
// when the ancestor has a line of the same line code whose text (blanks
// at either end aside) equals the old line's, the user never changed the
// setting, and the new line stays as the new setup wrote it; otherwise the
// old line is carried over, as without the rule. A setting switched off
// with "rem" where the ancestor had it on (or the reverse) is a change:
// its text differs. The ancestor is read as the old file is (comments
// rewritten, settings coded), so that it is compared in the same form.
//
// The start-up script's carried parts (the drive assignments; the keyboard
// and EMS driver lines) are one choice each, since their lines pair with
// no line of the new script: a part the user never changed (the same lines
// as the ancestor's) is taken from the new script instead.
//
// Without the option the rule decides nothing, but tells what it would
// have changed, for -v.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace confmerge {

// A setting, or a part of the script, that took (or with --three-way
// would take) the new setup's lines.
struct NewDefault {
  std::string code;      // the line code; for the script, "USE_" or "EMSM"
  std::string new_text;  // the new setup's line (for the script, its lines)
  std::string old_text;  // the user's old line, which equals the ancestor's
};

class NewDefaults {
 public:
  explicit NewDefaults(bool apply) : apply_(apply) {}

  // Whether the rule changes the merge (--three-way), or only tells.
  bool applies() const { return apply_; }

  // The configuration: the ancestor's coded lines, then each old line that
  // may be carried over, in line-code order (the last of a code is the one
  // carried).
  void ancestor_line(std::string_view code, std::string_view text);
  void old_line(std::string_view code, std::string_view text);
  // Whether the new line of `code` stays as the new setup wrote it; the
  // first ask for a code whose setting the user never changed notes it.
  bool new_line_stays(std::string_view code, std::string_view new_text);

  // The script: whether a carried part (`code`) is taken from the new
  // script, given the ancestor's, the old script's and the new script's
  // lines of it.
  bool new_part_stays(std::string_view code, const std::string& ancestor,
                      const std::string& old_part, const std::string& new_part);

  // Whether there was an ancestor for `output` (CONFIG.TXT, AUTOEXEC.TXT).
  bool had_ancestor(std::string_view output) const { return ancestors_.count(output) != 0; }
  void found_ancestor(std::string_view output) { ancestors_.emplace(output); }

  // What took (or would take) the new setup's lines, in the order met.
  const std::vector<NewDefault>& taken() const { return taken_; }

 private:
  bool apply_;
  std::set<std::string, std::less<>> ancestors_;
  std::set<std::string, std::less<>> ancestor_;                // code + text
  std::map<std::string, std::string, std::less<>> unchanged_;  // code -> old text
  std::set<std::string, std::less<>> noted_;
  std::vector<NewDefault> taken_;
};

}  // namespace confmerge
