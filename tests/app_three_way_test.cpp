// The three-way line merge: the user's edits stay, the run's own changes
// come in, and where both changed the same lines the user's are kept and
// named.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/three_way.h"

namespace confmerge {
namespace {

// Lines written one character each, for short tables: "abc" is the three
// lines "a\r\n", "b\r\n", "c\r\n".
std::string lines(std::string_view letters) {
  std::string text;
  for (char c : letters) text += std::string(1, c) + "\r\n";
  return text;
}

TEST(ThreeWayTest, KeepsEditsTakesTheRunsChangesAndNamesConflicts) {
  struct Case {
    const char* what;
    const char* base;
    const char* ours;
    const char* theirs;
    const char* expect;
    std::size_t conflicts;
  };
  const std::vector<Case> cases = {
      {"nothing changed", "abc", "abc", "abc", "abc", 0},
      {"the user added a line", "abc", "abxc", "abc", "abxc", 0},
      {"the user changed a line", "abc", "axc", "abc", "axc", 0},
      {"the user removed a line", "abc", "ac", "abc", "ac", 0},
      {"only the run changed a line", "abc", "abc", "ayc", "ayc", 0},
      {"the run removed, the user added elsewhere", "abcd", "xabcd", "abd", "xabd", 0},
      {"both made the same change", "abc", "axc", "axc", "axc", 0},
      {"both changed one line", "abc", "axc", "ayc", "axc", 1},
      {"the user removed what the run changed", "abc", "ac", "ayc", "ac", 1},
      {"changes apart merge cleanly", "abcdefg", "xbcdefg", "abcdefy", "xbcdefy", 0},
      {"all empty", "", "", "", "", 0},
      {"the user emptied the file", "abc", "", "abc", "", 0},
      {"a first line added on both sides", "", "x", "y", "x", 1},
  };
  for (const Case& c : cases) {
    const ThreeWayResult result = merge_three_way(lines(c.base), lines(c.ours), lines(c.theirs));
    EXPECT_EQ(result.text, lines(c.expect)) << c.what;
    EXPECT_EQ(result.conflicts.size(), c.conflicts) << c.what;
  }
}

TEST(ThreeWayTest, AConflictNamesTheUsersLinesAndTheRunsWhereTheResultHasThem) {
  const ThreeWayResult result = merge_three_way(lines("abcd"), lines("abXd"), lines("abYZd"));
  ASSERT_EQ(result.conflicts.size(), 1u);
  EXPECT_EQ(result.conflicts[0].line, 3u);
  EXPECT_EQ(result.conflicts[0].ours, std::vector<std::string>{"X\r\n"});
  EXPECT_EQ(result.conflicts[0].theirs, (std::vector<std::string>{"Y\r\n", "Z\r\n"}));
}

// Line ends are part of a line: a line that lost its CR, or the last line
// its end, is a changed line, and the bytes come out as they went in.
TEST(ThreeWayTest, ComparesLinesWithTheirEnds) {
  EXPECT_EQ(merge_three_way("a\r\nb\r\n", "a\r\nb\n", "a\r\nb\r\n").text, "a\r\nb\n");
  EXPECT_EQ(merge_three_way("a\r\nb\r\n", "a\r\nb", "a\r\nb\r\nc\r\n").text, "a\r\nb");
  EXPECT_EQ(merge_three_way("a\r\n", "a\r\n", "a\r\nb").text, "a\r\nb");
  EXPECT_EQ(split_lines("a\rb\r\nc"), (std::vector<std::string_view>{"a\rb\r\n", "c"}));
}

// Over random edits of random texts: with one side as the base, the other
// side comes out whole; and every line the user added is in the result.
TEST(ThreeWayTest, RandomEditsKeepWhatTheRulesPromise) {
  std::mt19937 random(20261215);
  const auto text = [&](std::size_t n) {
    std::string letters;
    for (std::size_t i = 0; i < n; ++i) letters += static_cast<char>('a' + random() % 6);
    return letters;
  };
  const auto edit = [&](std::string letters, char added) {
    const std::size_t edits = random() % 4;
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t at = letters.empty() ? 0 : random() % (letters.size() + 1);
      switch (random() % 3) {
        case 0:
          letters.insert(at, 1, added);
          break;
        case 1:
          if (at < letters.size()) letters.erase(at, 1);
          break;
        default:
          if (at < letters.size()) letters[at] = added;
          break;
      }
    }
    return letters;
  };
  for (int round = 0; round < 2000; ++round) {
    const std::string base = text(random() % 12);
    const std::string ours = edit(base, 'U');
    const std::string theirs = edit(base, 'R');
    EXPECT_EQ(merge_three_way(lines(base), lines(ours), lines(base)).text, lines(ours)) << base;
    EXPECT_EQ(merge_three_way(lines(base), lines(base), lines(theirs)).text, lines(theirs));
    EXPECT_EQ(merge_three_way(lines(base), lines(ours), lines(ours)).text, lines(ours));
    const std::string merged = merge_three_way(lines(base), lines(ours), lines(theirs)).text;
    EXPECT_EQ(std::count(merged.begin(), merged.end(), 'U'),
              std::count(ours.begin(), ours.end(), 'U'))
        << base << " / " << ours << " / " << theirs;
  }
}

}  // namespace
}  // namespace confmerge
