// The three-way line merge of a rerun: what the last run wrote (the base),
// the output as the user left it (ours) and what this run makes (theirs)
// become one text that keeps the user's edits and takes the run's own
// changes.
//
// Lines are compared whole, with their line ends, since the outputs are
// byte-exact. The two edits from the base (to ours, to theirs) come from
// edit_script.h, so the memory is a few words per line and the time near
// linear. The base lines both sides keep split the texts into stretches;
// in each stretch between two of them:
// - only one side changed the base's lines: that side's lines;
// - both made the same change: that change, once;
// - both changed them otherwise (a conflict): the user's lines, and the
//   stretch is named in the result, for -v.
// So a change only the run makes comes in, and every line the user added,
// changed or removed stays so; where the run itself would not change a
// line the user changed, nothing is in conflict.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace confmerge {

// A stretch both sides changed, where the user's lines were kept.
struct KeptConflict {
  std::size_t line = 0;             // its first line in the result, from 1
  std::vector<std::string> ours;    // the user's lines kept (with their line ends)
  std::vector<std::string> theirs;  // what the run would have made of them
};

struct ThreeWayResult {
  std::string text;
  std::vector<KeptConflict> conflicts;
};

ThreeWayResult merge_three_way(std::string_view base, std::string_view ours,
                               std::string_view theirs);

// The lines of `text`, each with its line end (LF, or CR LF; a last line
// may have none). A CR alone does not end a line here: the outputs are
// written with CR LF, and a lone CR is a byte of its line.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace confmerge
