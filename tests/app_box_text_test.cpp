// The failure box's message text: decoded in the locale, wrapped by the
// columns its characters take.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "app/box_text.h"

namespace confmerge {
namespace {

// Runs the test under a locale's character classes, then the C locale again.
class BoxTextTest : public ::testing::Test {
 protected:
  void under(const char* locale) {
    if (std::setlocale(LC_CTYPE, locale) == nullptr) GTEST_SKIP() << "no locale " << locale;
  }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(BoxTextTest, LinesAreWrappedByColumns) {
  under("C.UTF-8");
  struct Case {
    const char* text;
    int width;
    std::vector<std::wstring> lines;
  };
  const std::vector<Case> cases = {
      {"Error TABLE/1002  Create error: conf_old.dbf",
       20,
       {L"Error TABLE/1002", L"Create error:", L"conf_old.dbf"}},
      {"abcdefghij", 4, {L"abcd", L"efgh", L"ij"}},  // a word longer than the line
      // Letters of two bytes take one column each.
      {"/x/\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4",
       5,
       {L"/x/\u00e4\u00e4", L"\u00e4\u00e4\u00e4\u00e4\u00e4"}},
      // Wide characters take two: never half of one on a line.
      {"\u65e5\u672c\u8a9e\u306e\u6587", 5, {L"\u65e5\u672c", L"\u8a9e\u306e", L"\u6587"}},
      {"ab \u65e5\u672c", 4, {L"ab", L"\u65e5\u672c"}},
      // A combining mark stays with its letter and takes no column.
      {"e\u0301e\u0301e\u0301e\u0301", 3, {L"e\u0301e\u0301e\u0301", L"e\u0301"}},
      {"\u65e5", 1, {L"\u65e5"}},  // wider than the line: alone on it
      {"", 5, {L""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::wstring> lines;
    wrap_into(shown_text(c.text), c.width, lines);
    EXPECT_EQ(lines, c.lines);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_LE(columns(lines[i]), c.width);
  }
}

TEST_F(BoxTextTest, WhatTheLocaleCannotShowIsAQuestionMark) {
  under("C.UTF-8");
  EXPECT_EQ(shown_text("a\377b"), L"a?b");                // no character
  EXPECT_EQ(shown_text("a\303"), L"a?");                  // cut off
  EXPECT_EQ(shown_text("a\x07\tb"), L"a??b");             // control characters
  EXPECT_EQ(shown_text(std::string("a\0b", 3)), L"a?b");  // NUL
  EXPECT_EQ(shown_text("\u00e4"), L"\u00e4");
  EXPECT_EQ(columns(shown_text("\u00e4\u65e5")), 3);
  EXPECT_EQ(fitting(shown_text("\u00e4\u65e5x"), 2), 1u);

  // Without a locale for it, a letter of two bytes is two unknown bytes.
  under("C");
  EXPECT_EQ(shown_text("\u00e4"), L"??");
}

}  // namespace
}  // namespace confmerge
