// CONF_SETTINGS against the rules applied one by one, each with its own two
// searches of the table (the plain form of what the routine does in one
// walk), on many generated tables; and the trace of a failing store.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/compare.h"
#include "engine/create_db.h"
#include "engine/line_table.h"
#include "engine/table_file.h"
#include "engine/table_ops.h"
#include "engine/work_areas.h"
#include "merge/setting_rules.h"
#include "platform/posix_env.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

// The rules one after the other: for each, is its code present anywhere;
// if not, code the first switched-off line of it outside a marked block.
// Then the two clearing passes.
void rules_one_by_one(Engine& db) {
  for (const SettingRule& rule : kSettingRules) {
    GO_TOP(db);
    LOCATE_FOR(db, [&] { return loose_eq(text(db, ALKU), rule.code); });
    if (FOUND(db)) continue;
    GO_TOP(db);
    LOCATE_FOR(db, [&] {
      return blank_free_upper_begins_with(text(db, RIVI), rule.prefix) && !logical(db, LOH_KOMM);
    });
    if (!FOUND(db)) continue;
    if (rule.prefix.substr(3).starts_with(rule.code))
      store(db, ALKU, std::string(left(from(text(db, RIVI), 5), 4)));
    else
      store(db, ALKU, rule.code);
  }
  EVAL_FOR(
      db, [&] { store(db, ALKU, ""); }, [&] { return upper_begins_with(text(db, ALKU), "REM"); });
  EVAL_FOR(
      db, [&] { store(db, ALKU, ""); }, [&] { return loose_eq(text(db, ALKU), "#"); });
}

struct Row {
  std::string text;
  std::string code;
  bool in_block = false;
};

// Lines of the kinds that decide the rules: switched-off settings of known
// keys in every spelling (blanks anywhere, any case, "#" forms, longer and
// shorter keys, no "="), active settings, comments. Codes are mostly the
// computed ones, but also another rule's code, "REM..", "#..", or blanks,
// so that a coded line can take away a code a later rule looks for.
std::vector<Row> generate(std::mt19937& rng, std::size_t lines) {
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
  auto scatter_blanks = [&](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (chance(8)) out += std::string(1 + pick(2), ' ');
      out += c;
    }
    return out;
  };
  auto vary_case = [&](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z' && chance(15)) c = static_cast<char>(c + 32);
    return s;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < lines; ++i) {
    const SettingRule& rule = kSettingRules[pick(kSettingRules.size())];
    std::string key(rule.prefix.substr(3, rule.prefix.size() - 4));
    if (chance(5)) key += "X";                             // a longer key
    if (chance(5) && key.size() > 2) key.pop_back();       // a shorter one
    if (chance(3)) key = "SHELL4DOS";                      // the old spelling
    const std::string value = std::to_string(pick(100));
    std::string line;
    switch (pick(8)) {
      case 0:
      case 1:
      case 2: {
        static const char* const kRem[] = {"rem ", "REM ", "Rem ", "rem", "REM   ", "r em ", "  rem "};
        line = kRem[pick(7)] + key + (chance(90) ? " = " : " ") + value;
        break;
      }
      case 3:
        line = (chance(50) ? "# " : "#") + key + " = " + value;
        break;
      case 4:
      case 5:
        line = key + (chance(50) ? " = " : "=") + value;
        break;
      case 6:
        line = chance(50) ? "rem a comment" : "## notes";
        break;
      default:
        line = "";
    }
    line = vary_case(scatter_blanks(line));
    Row row{line, upper(blank_free_left(line, 4)), chance(10)};
    switch (pick(10)) {
      case 0:
        row.code = kSettingRules[pick(kSettingRules.size())].code;
        break;
      case 1:
        row.code = chance(50) ? "REMX" : "#ABC";
        break;
      case 2:
        row.code = "";
        break;
      default:
        break;
    }
    rows.push_back(row);
  }
  return rows;
}

void fill(Engine& db, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    APPEND_BLANK(db);
    store(db, RIVI, row.text);
    store(db, ALKU, row.code);
    store(db, LOH_KOMM, row.in_block);
  }
}

// Every record's bytes, in order.
std::vector<std::string> records(Engine& db) {
  std::vector<std::string> out;
  for (GO_TOP(db); !AT_END(db); SKIP(db))
    out.push_back(std::string(text(db, RIVI)) + "|" + std::string(text(db, ALKU)) + "|" +
                  std::string(text(db, LOH_KOMM)));
  return out;
}

TEST(SettingRulesOracle, OneWalkCodesAsTheRulesOneByOne) {
  testing::TestEngine t;
  Engine& db = *t.db;
  CREATE_DB(db);
  SELECT_AREA(db, "1");
  OPEN_TABLE(db, "conf_old");
  SELECT_AREA(db, "2");
  OPEN_TABLE(db, "conf_new");
  std::mt19937 rng(20240613);
  std::size_t coded = 0;  // lines a rule coded, over all tables: the tables test something
  for (int table = 0; table < 300; ++table) {
    const std::vector<Row> rows = generate(rng, 1 + rng() % (table < 200 ? 40 : 400));
    SELECT_AREA(db, "1");
    fill(db, rows);
    rules_one_by_one(db);
    const std::vector<std::string> expected = records(db);
    SELECT_AREA(db, "2");
    fill(db, rows);
    CONF_SETTINGS(db);
    ASSERT_EQ(records(db), expected) << "table " << table;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string before = rows[i].code;
      before.resize(4, ' ');
      const std::string after = expected[i].substr(1000, 4);  // RIVI is 999 bytes, then "|"
      if (after != before && after != "    ") ++coded;
    }
    // Both tables empty again for the next round.
    for (const char* area : {"1", "2"}) {
      SELECT_AREA(db, area);
      EVAL_FOR(db, [&] { MARK_DELETED(db); }, {});
      PACK(db);
    }
  }
  EXPECT_TRUE(t.report.seen.empty());
  EXPECT_GT(coded, 300u);
}

// A report that keeps the chain of routines of each failure it is given.
class TraceReport final : public FailureReport {
 public:
  explicit TraceReport(CallStack& calls) : calls_(calls) {}
  Answer report(const FailureRecord&) override {
    traces.push_back(calls_.entries());
    return Answer::Default;
  }
  std::vector<std::vector<CallStack::Entry>> traces;

 private:
  CallStack& calls_;
};

TEST(SettingRulesOracle, FailedStoreNamesItsRule) {
  // A line table whose ALKU is numeric: every code a rule gives fails to
  // store, and the trace must say which rule was storing.
  testing::ScratchDir dir;
  auto env = platform::make_posix_env(dir.path());
  CallStack calls;
  TraceReport report(calls);
  Engine db(*env, report, calls);
  std::vector<FieldDesc> fields = line_table_fields();
  fields[1].type = 'N';
  db.put(1, TableFile::create(db, "odd.dbf", fields));
  for (const char* line : {"rem XMEM = 4", "rem COLS = 80", "rem LINS = 25"}) {
    APPEND_BLANK(db);
    store(db, RIVI, line);
  }

  CONF_SETTINGS(db);

  // Rules 9 (COLS), 34 (LINS) and 73 (XMEM), in rule order.
  ASSERT_EQ(report.traces.size(), 3u);
  const int rule_numbers[] = {9, 34, 73};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& trace = report.traces[i];
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[trace.size() - 1].name, "FIELD_STORE");
    EXPECT_EQ(trace[trace.size() - 2].name, "CONF_SETTINGS");
    EXPECT_EQ(trace[trace.size() - 2].position, rule_numbers[i]);
  }
}

}  // namespace
}  // namespace confmerge
