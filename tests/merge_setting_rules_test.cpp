// CONF_SETTINGS on small line tables: which commented-out lines get a code,
// which code, and which comment codes are cleared.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/compare.h"
#include "engine/create_db.h"
#include "engine/line_table.h"
#include "engine/table_ops.h"
#include "engine/work_areas.h"
#include "merge/setting_rules.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

struct Line {
  std::string text;
  bool in_block = false;  // LOH_KOMM
};

struct RulesCase {
  const char* name;
  std::vector<Line> lines;
  std::vector<std::string> codes;  // ALKU afterwards, without the padding
};

// ALKU reads back four characters wide, so an expected "" has to become four blanks before the two
// compare equal. A code longer than four would be cut.
std::string pad4(std::string code) {
  code.resize(4, ' ');
  return code;
}

// Fills conf_old as the merge leaves it before CONF_SETTINGS: each line with
// its computed code (blanks removed, first four, upper-cased), marked-block
// lines with no code.
void fill(Engine& db, const std::vector<Line>& lines) {
  CREATE_DB(db);
  OPEN_TABLE(db, "conf_old");
  for (const Line& line : lines) {
    APPEND_BLANK(db);
    store(db, RIVI, line.text);
    // The computed code of "rem COLS = 80" is "REMC", that of "WP = Xenon" is "WP=X". A comment
    // that no rule codes therefore still begins with REM, and the clearing at the end blanks it.
    store(db, ALKU, line.in_block ? std::string() : upper(blank_free_left(line.text, 4)));
    store(db, LOH_KOMM, line.in_block);
  }
}

// Walks the selected table from the top and copies the codes out with their padding. It leaves the
// table at its end, so a caller that reads records afterwards must go to the top again.
std::vector<std::string> codes_of(Engine& db) {
  std::vector<std::string> codes;
  GO_TOP(db);
  while (!AT_END(db)) {
    codes.emplace_back(text(db, ALKU));
    SKIP(db);
  }
  return codes;
}

// A rule finds its comment with blanks and case ignored, but takes the code from the line as
// written, four characters from the fifth on: "REM   COLS=80" gives "  CO" and "remCOLS=80" gives
// "OLS=". An active line is looked for by its computed code in the whole table, so it wins from
// either side of the comment. WP stores the fixed "WP=X" instead, and only that code holds it
// back: "WP = 1" has "WP=1" and does not.
const RulesCase kCases[] = {
    {"CommentedSettingGetsItsCode", {{"rem COLS = 80"}}, {"COLS"}},
    {"ActiveLineWinsOverComment", {{"COLS = 80"}, {"rem COLS = 100"}}, {"COLS", ""}},
    {"CommentBeforeActiveLineStillLoses", {{"rem COLS = 100"}, {"COLS = 80"}}, {"", "COLS"}},
    {"OnlyFirstCommentOfASettingIsCoded", {{"rem LINS = 1"}, {"rem LINS = 2"}}, {"LINS", ""}},
    {"CodeKeepsLowerCaseAsWritten", {{"rem cols = 80"}}, {"cols"}},
    {"CodeKeepsBlanksAsWritten", {{"REM   COLS=80"}}, {"  CO"}},
    {"CodeWithoutBlankAfterRem", {{"remCOLS=80"}}, {"OLS="}},
    {"ShortKeyTakesBlankIntoCode", {{"rem LFN = on"}}, {"LFN "}},
    {"ActiveShortKeyBlocksItsComment", {{"LFN = on"}, {"rem LFN = off"}}, {"LFN=", ""}},
    {"WpGetsFixedCode", {{"rem WP = anything"}}, {"WP=X"}},
    {"WpFixedCodeAlreadyPresent", {{"WP = Xenon"}, {"rem WP = other"}}, {"WP=X", ""}},
    {"WpActiveWithOtherCode", {{"WP = 1"}, {"rem WP = other"}}, {"WP=1", "WP=X"}},
    {"NoRuleForLongShellKey", {{"rem SHELL4DOS = ON"}}, {""}},
    {"ShortShellKeyHasRule", {{"rem SHEL4DOS = ON"}}, {"SHEL"}},
    {"MarkedBlockLineNeverCoded", {{"rem COLS = 80", true}}, {""}},
    {"FirstLineOutsideBlockIsCoded", {{"rem COLS = 1", true}, {"rem COLS = 2"}}, {"", "COLS"}},
    {"NoEqualsOrLongerKeyMatchesNothing", {{"rem COLS"}, {"rem COLSX = 1"}}, {"", ""}},
    {"HashCommentCleared", {{"# COLS = 80"}, {"##"}}, {"", ""}},
    {"RemLettersOfNoCommentCleared", {{"REMX = 1"}, {"Remark"}}, {"", ""}},
    {"ActiveLinesKeepComputedCodes", {{"XMEM = 16"}, {"SCALE = 2"}, {""}}, {"XMEM", "SCAL", ""}},
    {"EachRuleCodesItsOwnLine",
     {{"rem LPT2 = B"}, {"rem LPT1 = A"}, {"rem SYSCLOSE = 1"}, {"rem SYSICONS = 1"}},
     {"LPT2", "LPT1", "SYSC", "SYSI"}},
    {"LeadingBlanksBeforeRem", {{"  rem XMEM = 4"}}, {"m XM"}},
    {"EmptyTable", {}, {}},
};

// Failures name the case rather than dump its bytes.
void PrintTo(const RulesCase& c, std::ostream* os) {
  *os << c.name;
}

class SettingRulesTest : public ::testing::TestWithParam<RulesCase> {};

TEST_P(SettingRulesTest, CodesAfterTheRules) {
  const RulesCase& c = GetParam();
  testing::TestEngine t;
  Engine& db = *t.db;
  fill(db, c.lines);

  CONF_SETTINGS(db);

  std::vector<std::string> expected;
  for (const std::string& code : c.codes) expected.push_back(pad4(code));
  EXPECT_EQ(codes_of(db), expected);
  EXPECT_TRUE(t.report.seen.empty());
  // Texts are never touched.
  GO_TOP(db);
  for (const Line& line : c.lines) {
    // RIVI is padded to its full width, so only the length of the case's own text is compared.
    EXPECT_EQ(std::string(text(db, RIVI)).substr(0, line.text.size()), line.text);
    SKIP(db);
  }
}

// The case names become test names, which gtest requires to be unique and without blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, SettingRulesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingRulesTable, CodesAndPrefixesAgree) {
  // Every rule's prefix is "REM", its key and "="; its code is the start of
  // the key and "=", except the one fixed code "WP=X".
  for (const SettingRule& rule : kSettingRules) {
    SCOPED_TRACE(std::string(rule.prefix));
    ASSERT_EQ(rule.code.size(), 4u);
    EXPECT_TRUE(rule.prefix.starts_with("REM"));
    EXPECT_TRUE(rule.prefix.ends_with("="));
    std::string_view key_and_equals = rule.prefix.substr(3);
    // "WP=" is one character shorter than a code, so "WP=X" can never be the start of it; "COLS="
    // does start with "COLS".
    if (rule.code != "WP=X") {
      EXPECT_TRUE(key_and_equals.starts_with(rule.code));
    }
  }
  // Pins the order of the rules at a few places. Indexes count from 0, while the position in a
  // failure trace counts from 1: XMEM is index 72 here and rule 73 there.
  EXPECT_EQ(kSettingRules[0].code, "AUHI");
  EXPECT_EQ(kSettingRules[49].prefix, "REMSHEL4DOS=");
  EXPECT_EQ(kSettingRules[58].code, "SYSI");
  EXPECT_EQ(kSettingRules[59].code, "SYSC");
  EXPECT_EQ(kSettingRules[71].code, "WP=X");
  EXPECT_EQ(kSettingRules[72].code, "XMEM");
}

TEST(SettingRulesTable, SwitchedOffLinesFindTheirRule) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // line, the key of its rule ("" for none)
      {"rem COLS = 80", "COLS"},
      {"REM   cols=1", "COLS"},
      {"remCOLS=80", "COLS"},
      {"  rem LOW = 0", "LOW"},
      {"rem WP =", "WP"},
      {"rem SHEL4DOS = ON", "SHEL4DOS"},
      {"rem SHELL4DOS = ON", ""},
      {"rem COLSX = 1", ""},
      {"rem COLS", ""},
      {"COLS = 80", ""},
      {"# COLS = 80", ""},
      {"rem note: COLS = 80", ""},
  };
  for (const auto& [line, key] : cases) {
    const SettingRule* rule = switched_off_rule(line);
    // No rule is a null pointer, shown here as "" so that the table can expect it. "rem COLSX = 1"
    // finds none because the "=" must follow the key directly.
    EXPECT_EQ(rule ? std::string(rule->key()) : "", key) << line;
  }
}

}  // namespace
}  // namespace confmerge
