/*
 * Turns each line into a small number, so that the edit scripts and the stretch comparisons work
 * on integers rather than text. The edit scripts from the base to each side become maps from base
 * line to kept line, and one pass walks the three sides together using both maps. The lines are
 * views into the caller's texts; only the result holds copies, so it may outlive them.
 */
#include "app/three_way.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "app/edit_script.h"

namespace confmerge {

namespace {

using Lines = std::vector<std::string_view>;
using Numbers = std::vector<std::uint32_t>;

// For each base line, the line of the other side it is kept as, or kNone.
constexpr std::size_t kNone = ~std::size_t{0};

// When one side runs out, the base lines left over can only be removed ones, and they stay kNone.
// The positions found rise with the base line, which the merge relies on to move forward only.
std::vector<std::size_t> kept_as(const EditScript& edit, std::size_t base_lines,
                                 std::size_t other_lines) {
  std::vector<std::size_t> at(base_lines, kNone);
  std::size_t i = 0, j = 0;
  while (i < base_lines && j < other_lines) {
    if (edit.removed[i]) {
      ++i;
    } else if (edit.added[j]) {
      ++j;
    } else {
      at[i++] = j++;
    }
  }
  return at;
}

bool same(const Numbers& a, std::size_t a_from, std::size_t a_to, const Numbers& b,
          std::size_t b_from, std::size_t b_to) {
  // The lengths must be compared first, since std::equal reads as many numbers from b as a has.
  // Two empty ranges are the same, which is how a pure insertion by one side is recognised.
  return a_to - a_from == b_to - b_from &&
         std::equal(a.begin() + static_cast<std::ptrdiff_t>(a_from),
                    a.begin() + static_cast<std::ptrdiff_t>(a_to),
                    b.begin() + static_cast<std::ptrdiff_t>(b_from));
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The line end stays with its line, so "a\nb" gives "a\n" and "b", and a final LF adds no
    // empty line.
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

ThreeWayResult merge_three_way(std::string_view base_text, std::string_view ours_text,
                               std::string_view theirs_text) {
  const Lines texts[3] = {split_lines(base_text), split_lines(ours_text), split_lines(theirs_text)};
  // Equal lines, on any side, get one number.
  std::unordered_map<std::string_view, std::uint32_t> numbers_of;
  Numbers numbers[3];
  for (int side = 0; side < 3; ++side) {
    numbers[side].reserve(texts[side].size());
    for (std::string_view line : texts[side])
      numbers[side].push_back(
          numbers_of.emplace(line, static_cast<std::uint32_t>(numbers_of.size())).first->second);
  }
  const auto distinct = static_cast<std::uint32_t>(numbers_of.size());
  const Numbers& base = numbers[0];
  const Numbers& ours = numbers[1];
  const Numbers& theirs = numbers[2];
  const std::vector<std::size_t> in_ours =
      kept_as(edit_script(base, ours, distinct), base.size(), ours.size());
  const std::vector<std::size_t> in_theirs =
      kept_as(edit_script(base, theirs, distinct), base.size(), theirs.size());

  ThreeWayResult result;
  std::size_t result_lines = 0;
  const auto take = [&](int side, std::size_t from, std::size_t to) {
    for (std::size_t n = from; n < to; ++n) result.text += texts[side][n];
    result_lines += to - from;
  };
  std::size_t b = 0, o = 0, t = 0;
  // With base A B C, ours A X C and theirs A B C D, the passes give A, then X C, then D.
  while (b < base.size() || o < ours.size() || t < theirs.size()) {
    // The next base line both sides keep ends the stretch.
    std::size_t b_end = b;
    while (b_end < base.size() && (in_ours[b_end] == kNone || in_theirs[b_end] == kNone)) ++b_end;
    const std::size_t o_end = b_end < base.size() ? in_ours[b_end] : ours.size();
    const std::size_t t_end = b_end < base.size() ? in_theirs[b_end] : theirs.size();
    if (same(base, b, b_end, ours, o, o_end)) {
      take(2, t, t_end);
    } else if (same(base, b, b_end, theirs, t, t_end) || same(ours, o, o_end, theirs, t, t_end)) {
      take(1, o, o_end);
    } else {
      KeptConflict conflict;
      // Counted before the user's lines are taken; if they removed the whole stretch, this is
      // where the next line lands.
      conflict.line = result_lines + 1;
      for (std::size_t n = o; n < o_end; ++n) conflict.ours.emplace_back(texts[1][n]);
      for (std::size_t n = t; n < t_end; ++n) conflict.theirs.emplace_back(texts[2][n]);
      result.conflicts.push_back(std::move(conflict));
      take(1, o, o_end);
    }
    // The tails are already taken here, and no kept line follows to copy.
    if (b_end == base.size()) break;
    // The kept line itself.
    take(1, o_end, o_end + 1);
    b = b_end + 1;
    o = o_end + 1;
    t = t_end + 1;
  }
  return result;
}

}  // namespace confmerge
