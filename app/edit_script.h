// Which lines a diff shows as removed and added: a shortest edit between
// two sequences of line numbers (equal numbers stand for equal lines).
//
// Lines that occur on one side only cannot be kept and are marked at once;
// the rest are matched by Myers' difference algorithm in linear space
// (its middle-snake form), each side first stripped of what it shares at
// its ends. Where the search for one split point grows too costly (many
// lines, in a very different order) it splits at the furthest point it has
// reached instead of the best: the edit is then longer than the shortest,
// but still turns the one sequence into the other, and the time stays near
// linear. Memory: a few words per line.
#pragma once

#include <cstdint>
#include <vector>

namespace confmerge {

struct EditScript {
  std::vector<bool> removed;  // per line of the first sequence
  std::vector<bool> added;    // per line of the second
};

// `a` and `b` hold numbers below `distinct`.
EditScript edit_script(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                       std::uint32_t distinct);

}  // namespace confmerge
