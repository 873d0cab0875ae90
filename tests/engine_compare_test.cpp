// Comparisons and string operations: the byte rules every condition of the
// merges is built from.
#include <gtest/gtest.h>

#include <string>

#include "engine/compare.h"

namespace confmerge {
namespace {

using namespace std::string_literals;

// One row of the table below. The four operations under test share the signature of op, so a
// single loop can run them all; a and b are its left and right operands, in that order, and the
// order matters for all but exact_eq.
struct Relation {
  const char* what;
  bool (*op)(std::string_view, std::string_view);
  // Filled from plain literals, which end at their first zero byte; a row that needs a zero byte
  // inside must use the s suffix.
  std::string a, b;
  bool expected;
};

TEST(CompareTest, Relations) {
  // Several rows swap the operands of another to pin the direction. The 0xE4 rows pin unsigned
  // bytes: as a signed char it would be -28 and sort before "A" (65).
  const Relation cases[] = {
      // Loose equality: the right operand must open the left one.
      {"loose prefix", loose_eq, "REMX", "REM", true},
      {"loose shorter left", loose_eq, "RE", "REM", false},
      {"loose empty left", loose_eq, "", "REM", false},
      {"loose empty right", loose_eq, "abc", "", true},
      {"loose both empty", loose_eq, "", "", true},
      {"loose trailing blank counts", loose_eq, "# ", "# ", true},
      {"loose blank vs x", loose_eq, "#x", "# ", false},
      {"loose not symmetric 1", loose_eq, "ABC  ", "ABC", true},
      {"loose not symmetric 2", loose_eq, "ABC", "ABC  ", false},
      {"loose no case folding", loose_eq, "rem x", "REM", false},
      // Exact equality: length counts.
      {"exact same", exact_eq, "A   ", "A   ", true},
      {"exact trailing blank", exact_eq, "A", "A ", false},
      {"exact case", exact_eq, "a", "A", false},
      // Byte order: unsigned bytes, shorter prefix first.
      {"order blanks before letter", byte_less, "    ", "A   ", true},
      {"order tab before blanks", byte_less, "\t   ", "    ", true},
      {"order blanks after tab", byte_less, "    ", "\t   ", false},
      {"order upper before lower", byte_less, "ABCD", "abcd", true},
      {"order blank before letter at 3rd", byte_less, "AB  ", "ABA ", true},
      {"order high bytes last", byte_less, "\x7f", "\xe4", true},
      {"order high byte not negative", byte_less, "\xe4", "A", false},
      {"order prefix first", byte_less, "AB", "ABC", true},
      {"order equal is not less", byte_less, "ABC", "ABC", false},
      {"order empty before any", byte_less, "", "\x01", true},
      // Substring test: case-sensitive, false for an empty left operand.
      {"in at end", occurs_in, "]#", "abc]#", true},
      {"in longer than text", occurs_in, "#[", "#", false},
      {"in empty left", occurs_in, "", "abc", false},
      {"in case-sensitive", occurs_in, "#X", "#x", false},
      {"in middle", occurs_in, "b]", "ab]#", true},
  };
  for (const Relation& c : cases)
    EXPECT_EQ(c.op(c.a, c.b), c.expected) << c.what << ": \"" << c.a << "\" vs \"" << c.b << "\"";
}

TEST(CompareTest, EmptyTest) {
  // A lone line ending counts as empty, but the end byte 0x1A and the high byte 0xA0 are content.
  const std::pair<std::string, bool> cases[] = {
      {"", true},      {"    ", true},  {"\t   ", true}, {"\r\n \t", true},
      {"  x ", false}, {"\x1a", false}, {"\xa0", false},
  };
  for (const auto& [s, expected] : cases) EXPECT_EQ(is_empty(s), expected) << "\"" << s << "\"";
}

TEST(CompareTest, StringOperations) {
  // Blanks go from the middle too, while a tab stays.
  EXPECT_EQ(remove_blanks("  A B "), "AB");
  EXPECT_EQ(remove_blanks(" \tA "), "\tA");
  EXPECT_EQ(remove_blanks("    "), "");

  EXPECT_EQ(upper("rem"), "REM");
  // The bytes next to the range catch a bound off by one: lowering "`" (0x60) by 0x20 would give
  // "@", and "{" (0x7B) would give "[".
  EXPECT_EQ(upper("\xe4z{`@a"), "\xe4Z{`@A");  // only a-z change

  // 2 + 997 = 999 bytes. Positions count from 1, so from(rivi, 3) skips two bytes and leaves 997.
  const std::string rivi = "ab" + std::string(997, ' ');
  EXPECT_EQ(from(rivi, 3).size(), 997u);
  EXPECT_EQ(from("abc", 1), "abc");
  EXPECT_EQ(from("abc", 3), "c");
  // A start past the end gives an empty string, not an error.
  EXPECT_EQ(from("abc", 4), "");
  EXPECT_EQ(from("abc", 9), "");

  EXPECT_EQ(left("abcdef", 4), "abcd");
  EXPECT_EQ(left("ab", 4), "ab");
  EXPECT_EQ(left("", 1), "");

  // A literal before a substring of a 999-byte field: nothing trimmed.
  EXPECT_EQ(("rem " + std::string(from(rivi, 3))).size(), 1001u);
}

TEST(CompareTest, BlankFreeAndUpperShortcutsAgreeWithTheLongWay) {
  const std::string texts[] = {"",         "   ",     "  rem x",   "r e m",      "REMARK",
                               "#[ block", "\tREM",   "lpt1 = 2",  "Lp t1=",     "\xe4rem",
                               "re",       "devicE=", "  d e v i", "DEVICEHIGH", "rem"};
  const std::string prefixes[] = {"", "REM", "LPT1", "#[", "DEVI", "R", "re", "\xe4R"};
  for (const std::string& s : texts) {
    // The composed calls are the reference: "  d e v i" must give "devi" either way, its blanks
    // not counting towards the 4.
    EXPECT_EQ(blank_free_left(s, 4), left(remove_blanks(s), 4)) << s;
    EXPECT_EQ(blank_free_left(s, 0), "") << s;
    for (const std::string& p : prefixes) {
      // The prefix is compared as given, so "re" matches none of these texts: "rem" has become
      // "REM" by then.
      EXPECT_EQ(blank_free_upper_begins_with(s, p), loose_eq(upper(remove_blanks(s)), p))
          << "\"" << s << "\" / \"" << p << "\"";
      // Blanks count here: "r e m" becomes "R E M", which "REM" does not open, though it does in
      // the blank-free check above.
      EXPECT_EQ(upper_begins_with(s, p), loose_eq(upper(s), p)) << "\"" << s << "\" / \"" << p << "\"";
    }
  }
}

}  // namespace
}  // namespace confmerge
