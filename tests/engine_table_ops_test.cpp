// Table operations: the end position, deletion and PACK, the record passes,
// SORT_TO and UPDATE_FROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "engine/compare.h"
#include "engine/line_table.h"
#include "engine/table_file.h"
#include "engine/table_ops.h"
#include "engine/work_areas.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using platform::Call;
using testing::TestEngine;

// The default for numero lets tests that do not look at it give just the two texts.
struct Row {
  std::string rivi;
  std::string alku;
  long long numero = 0;
};

// A line table `name` with these rows, open in the current area.
void open_table_with(Engine& db, const std::string& name, const std::vector<Row>& rows) {
  // The file is made and closed first, then opened by name in the current area, which closes a
  // table already open there. The fatal checks need a void function, and a failing one leaves this
  // helper but not the test that called it.
  auto t = TableFile::create(db, name + ".dbf", line_table_fields());
  ASSERT_TRUE(t);
  t->close();
  ASSERT_TRUE(OPEN_TABLE(db, name));
  for (const Row& r : rows) {
    APPEND_BLANK(db);
    store(db, RIVI, r.rivi);
    store(db, ALKU, r.alku);
    store(db, NUMERO, r.numero);
  }
  // Appending leaves the table on its last record, so it goes back to record 1; an empty table
  // stands at its end instead.
  GO_TOP(db);
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The table's RIVI values in record order (the table ends at its end).
std::vector<std::string> rivis(Engine& db) {
  std::vector<std::string> out;
  // SKIP also stops on records marked as deleted, so they are listed too until PACK removes them.
  for (GO_TOP(db); !AT_END(db); SKIP(db)) out.push_back(trimmed(text(db, RIVI)));
  return out;
}

// RIVI and NUMERO both carry the record number, so a test can tell by either which records are
// left and in what order.
std::vector<Row> numbered(int n) {
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({"r" + std::to_string(i), "", i});
  return rows;
}

TEST(TableOpsTest, EndPositionReadsBlanksAndIgnoresChanges) {
  TestEngine t;
  Engine& db = *t.db;
  open_table_with(db, "lines", {});
  GO_TOP(db);
  EXPECT_TRUE(AT_END(db));
  EXPECT_EQ(text(db, RIVI), std::string(999, ' '));
  EXPECT_EQ(number(db, NUMERO), 0);
  EXPECT_FALSE(logical(db, LOH_KOMM));
  // Stores and marks at the end must not add a record, which the count of 0 below confirms.
  store(db, ALKU, "X");
  MARK_DELETED(db);
  SKIP(db);
  EXPECT_TRUE(AT_END(db));
  EXPECT_EQ(text(db, ALKU), "    ");
  EXPECT_EQ(db.current()->record_count(), 0u);

  open_table_with(db, "two", numbered(2));
  SKIP(db);
  EXPECT_FALSE(AT_END(db));
  // The first SKIP went to record 2; this one passes it and reaches the end. The third stays
  // there, so skipping at the end is harmless to repeat.
  SKIP(db);
  EXPECT_TRUE(AT_END(db));
  SKIP(db);
  EXPECT_TRUE(AT_END(db));
  store(db, RIVI, "ignored");
  MARK_DELETED(db);
  EXPECT_EQ(rivis(db), (std::vector<std::string>{"r1", "r2"}));
  CLOSE_ALL(db);
  EXPECT_EQ(t.dir.read("two.dbf").size(), 162u + 2 * 1009 + 1);
  EXPECT_TRUE(t.report.seen.empty());
}

TEST(TableOpsTest, NoTableInTheCurrentArea) {
  TestEngine t;
  Engine& db = *t.db;
  // These reports offer neither Retry nor Default, yet default_all makes the operations return
  // after reporting instead of ending the run by an exception. That lets one engine go through the
  // whole list.
  t.report.default_all = true;
  struct Op {
    const char* name;
    std::function<void()> run;
    int subcode;
  };
  const Op ops[] = {
      {"GO_TOP", [&] { GO_TOP(db); }, 2001},
      {"SKIP", [&] { SKIP(db); }, 2001},
      {"MARK_DELETED", [&] { MARK_DELETED(db); }, 2001},
      {"PACK", [&] { PACK(db); }, 2001},
      {"EVAL_FOR", [&] { EVAL_FOR(db, [] {}, {}); }, 2001},
      {"LOCATE_FOR", [&] { LOCATE_FOR(db, [] { return true; }); }, 35},
  };
  for (const Op& op : ops) {
    t.report.seen.clear();
    op.run();
    ASSERT_EQ(t.report.seen.size(), 1u) << op.name;
    const FailureRecord& f = t.report.seen[0];
    EXPECT_EQ(f.general_code, 35) << op.name;
    EXPECT_EQ(f.description, "Workarea not in use");
    EXPECT_EQ(f.subsystem, subsystem::kCommand);
    EXPECT_EQ(f.subcode, op.subcode) << op.name;
    EXPECT_EQ(f.operation, op.name);
    EXPECT_FALSE(f.can_retry || f.can_default);
  }
  t.report.seen.clear();
  // Asking for the state of an area without a table is no failure: it counts as at its end and
  // nothing is found.
  EXPECT_TRUE(AT_END(db));
  EXPECT_FALSE(FOUND(db));
  EXPECT_TRUE(t.report.seen.empty());
}

TEST(TableOpsTest, Pack) {
  struct Case {
    const char* what;
    int records;
    std::vector<int> marked;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"2 and 4 of 5", 5, {2, 4}, {"r1", "r3", "r5"}},
      {"all marked", 3, {1, 2, 3}, {}},
      {"first and last", 4, {1, 4}, {"r2", "r3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t;
    Engine& db = *t.db;
    open_table_with(db, "lines", numbered(c.records));
    for (int m : c.marked) {
      GO_TOP(db);
      // Record m is m - 1 skips from the top, so record 4 takes three.
      for (int i = 1; i < m; ++i) SKIP(db);
      MARK_DELETED(db);
    }
    PACK(db);
    const std::size_t k = c.left.size();
    // PACK goes to the top. With nothing left the record number is still 1, but the table is at
    // its end.
    EXPECT_EQ(db.current()->recno(), 1u);
    EXPECT_EQ(AT_END(db), k == 0);
    EXPECT_EQ(rivis(db), c.left);
    CLOSE_ALL(db);
    const std::string file = t.dir.read("lines.dbf");
    // For 2 and 4 of 5 three records are left: 162 + 3 * 1009 + 1 = 3190 bytes. The old tail has
    // to be cut off, or the end byte would not be last.
    ASSERT_EQ(file.size(), 162 + k * 1009 + 1);
    EXPECT_EQ(static_cast<unsigned char>(file[4]), k);  // header count
    EXPECT_EQ(file.back(), '\x1a');
    // The first byte of a record is its deletion mark, so a record moved down must not bring a '*'
    // with it.
    for (std::size_t i = 0; i < k; ++i) EXPECT_EQ(file[162 + i * 1009], ' ');
  }
}

TEST(TableOpsTest, PackWithoutMarksLeavesTheFileAsItWas) {
  TestEngine t;
  Engine& db = *t.db;
  open_table_with(db, "lines", numbered(5));
  CLOSE_ALL(db);
  const std::string before = t.dir.read("lines.dbf");
  OPEN_TABLE(db, "lines");
  // Moves off the first record so that the check after PACK shows it goes to the top even when it
  // has nothing to remove.
  SKIP(db);
  t.env->clear_log();
  PACK(db);
  EXPECT_EQ(db.current()->recno(), 1u);
  // rfind with position 0 matches just at the start of the line, so this asks that no logged call
  // begins with "write".
  for (const std::string& line : t.env->log()) EXPECT_NE(line.rfind("write", 0), 0u) << line;
  CLOSE_ALL(db);
  EXPECT_EQ(t.dir.read("lines.dbf"), before);
}

TEST(TableOpsTest, EvalForVisitsEveryRecordOnceConditionFirst) {
  TestEngine t;
  Engine& db = *t.db;
  open_table_with(db, "lines", numbered(6));
  SKIP(db);
  MARK_DELETED(db);  // record 2 is still visited
  std::string trace;
  EVAL_FOR(
      db,
      [&] {
        trace += "a" + std::to_string(number(db, NUMERO));
        store(db, ALKU, "EVEN");
      },
      [&] {
        trace += "c" + std::to_string(number(db, NUMERO));
        return number(db, NUMERO) % 2 == 0;
      });
  // The condition runs once on each record and the action follows directly on the same record when
  // it holds. Collecting the matches first would give "c1c2c3c4c5c6" before the first action.
  EXPECT_EQ(trace, "c1c2a2c3c4a4c5c6a6");
  EXPECT_TRUE(AT_END(db));
  std::string codes;
  for (GO_TOP(db); !AT_END(db); SKIP(db)) codes += trimmed(text(db, ALKU)) + ",";
  // Each record adds its trimmed code and a comma, so the odd records show up as empty places
  // between the commas.
  EXPECT_EQ(codes, ",EVEN,,EVEN,,EVEN,");

  EVAL_FOR(db, [&] { ADD_FAILURE() << "no record qualifies"; }, [] { return false; });
  EXPECT_TRUE(AT_END(db));
}

TEST(TableOpsTest, LocateForAndFound) {
  TestEngine t;
  Engine& db = *t.db;
  open_table_with(db, "lines", numbered(5));
  auto is = [&](long long n) { return [&db, n] { return number(db, NUMERO) == n; }; };

  LOCATE_FOR(db, is(3));
  EXPECT_TRUE(FOUND(db));
  EXPECT_EQ(db.current()->recno(), 3u);
  SKIP(db);
  // FOUND tells of the last search just as long as the table stays put: SKIP here and GO_TOP below
  // both clear it, while selecting another area and coming back does not.
  EXPECT_FALSE(FOUND(db));

  // Positioned after the only match: the search starts from the top.
  LOCATE_FOR(db, is(2));
  EXPECT_TRUE(FOUND(db));
  EXPECT_EQ(number(db, NUMERO), 2);

  LOCATE_FOR(db, is(9));
  EXPECT_FALSE(FOUND(db));
  EXPECT_TRUE(AT_END(db));

  // A marked record is found like any other; the flag belongs to its table.
  LOCATE_FOR(db, is(4));
  MARK_DELETED(db);
  LOCATE_FOR(db, is(4));
  EXPECT_TRUE(FOUND(db));
  SELECT_AREA(db, "2");
  EXPECT_FALSE(FOUND(db));
  SELECT_AREA(db, "1");
  EXPECT_TRUE(FOUND(db));
  GO_TOP(db);
  EXPECT_FALSE(FOUND(db));
}

// --- SORT_TO -----------------------------------------------------------------

std::vector<Row> sorted_rows(Engine& db, const std::string& name) {
  // A non-fatal check, because the fatal kind cannot be used in a function that returns a value.
  // Opening the copy closes the table that was in the current area, so a test that needs its
  // source again must reopen it.
  EXPECT_TRUE(OPEN_TABLE(db, name));
  std::vector<Row> rows;
  for (GO_TOP(db); !AT_END(db); SKIP(db)) {
    EXPECT_EQ(db.current()->record()[0], ' ') << "a copy carries no deletion mark";
    // ALKU is kept with its blanks so that it can be compared with full four-character codes; RIVI
    // is trimmed to match the short texts the rows were made from.
    rows.push_back({trimmed(text(db, RIVI)), std::string(text(db, ALKU)), number(db, NUMERO)});
  }
  return rows;
}

std::vector<std::string> rivis_of(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.rivi);
  return out;
}

// field_loose_eq() has to agree with reading the field and calling loose_eq() on the text. The
// values include the exact widths and one character more: "ABCD" and "ABCDE" for ALKU, 999 and
// 1000 x's for RIVI.
TEST(FieldReads, LooseEqualityOfAFieldIsThatOfItsText) {
  TestEngine t;
  Engine& db = *t.db;
  open_table_with(db, "lines",
                  {{"", ""}, {"#", "#"}, {"# x", "# X"}, {"#  ", "REM"}, {"rem #x", "rem "},
                   {"  #", " #"}, {std::string(999, 'x'), "ABCD"}});
  const std::vector<std::string> values = {"",      "#",   "# ",  "#  ", "rem #", "  #",
                                           "ABCDE", "ABCD", " ",  std::string(999, 'x'),
                                           std::string(1000, 'x')};
  GO_TOP(db);
  // The flag is read before the comparisons and tested after them, so the body runs once more at
  // the end position: eight passes for seven records.
  for (bool more = true; more; SKIP(db)) {
    more = !AT_END(db);  // the end reads as a blank record too
    for (const std::string& v : values) {
      SCOPED_TRACE(std::to_string(record_number(db)) + " '" + v.substr(0, 8) + "'");
      EXPECT_EQ(field_loose_eq(db, RIVI, v), loose_eq(text(db, RIVI), v));
      EXPECT_EQ(field_loose_eq(db, ALKU, v), loose_eq(text(db, ALKU), v));
    }
  }
}

// Codes are compared as unsigned bytes over the full field width. A tab is 0x09, a blank 0x20 and
// '!' 0x21; 0x80 and 0xe4 come after 'z', where signed chars would put them first. "AB" is stored
// with two blanks, so its third byte sorts before the 'A' of "ABA".
TEST(SortToTest, ByteOrderOfCodes) {
  struct Case {
    const char* what;
    std::vector<std::string> codes;
    std::vector<std::string> order;  // RIVI "r<n>" of the source records
  };
  const Case cases[] = {
      {"stable on equal codes", {"B", "A", "B", "A"}, {"r2", "r4", "r1", "r3"}},
      {"blanks between tab and printable", {"!", "", "\t"}, {"r3", "r2", "r1"}},
      {"upper case first", {"abcd", "ABCD"}, {"r2", "r1"}},
      {"blank sorts before a letter", {"ABA", "AB"}, {"r2", "r1"}},
      {"high bytes after ASCII", {"\xe4", "z", "\x80"}, {"r2", "r3", "r1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t;
    Engine& db = *t.db;
    std::vector<Row> rows;
    for (std::size_t i = 0; i < c.codes.size(); ++i)
      rows.push_back({"r" + std::to_string(i + 1), c.codes[i], static_cast<long long>(i + 1)});
    open_table_with(db, "src", rows);
    // The key is given in lower case here and as "ALKU" elsewhere; field names match in either
    // case.
    SORT_TO(db, "out", "alku");
    EXPECT_EQ(rivis_of(sorted_rows(db, "out")), c.order);
  }
}

TEST(SortToTest, RandomTableMatchesStableSort) {
  // The seed is fixed, so a failure comes back with the same rows.
  std::mt19937 rng(20240611);
  const char alphabet[] = {' ', 'A', 'B', 'a', '\t', '\xe4', '#'};
  for (int round = 0; round < 3; ++round) {
    TestEngine t;
    Engine& db = *t.db;
    std::vector<Row> rows;
    // The last round spans three pages of the table: a sort copies a page at a time.
    const int n =
        round < 2 ? 150 + round * 100 : 2 * static_cast<int>(TableFile::kPageRecords) + 50;
    for (int i = 1; i <= n; ++i) {
      std::string code;
      for (int k = 0; k < 4; ++k) code += alphabet[rng() % sizeof alphabet];
      // 40 numbers over at least 150 rows give many equal keys, so a sort that does not keep the
      // record order of ties would be noticed.
      rows.push_back({"r" + std::to_string(i), code, static_cast<long long>(rng() % 40)});
    }
    open_table_with(db, "src", rows);

    std::vector<Row> by_code = rows;
    std::stable_sort(by_code.begin(), by_code.end(),
                     [](const Row& a, const Row& b) { return byte_less(a.alku, b.alku); });
    SORT_TO(db, "by_code", "ALKU");
    const std::vector<Row> got = sorted_rows(db, "by_code");
    EXPECT_EQ(rivis_of(got), rivis_of(by_code));
    // Every field is carried over.
    for (std::size_t i = 0; i < got.size() && i < by_code.size(); ++i) {
      EXPECT_EQ(got[i].alku, by_code[i].alku);
      EXPECT_EQ(got[i].numero, by_code[i].numero);
    }

    std::vector<Row> by_number = rows;
    std::stable_sort(by_number.begin(), by_number.end(),
                     [](const Row& a, const Row& b) { return a.numero < b.numero; });
    // sorted_rows() left the sorted copy open in this area, so the source has to be opened again
    // before the second sort.
    OPEN_TABLE(db, "src");
    SORT_TO(db, "by_num", "numero");
    EXPECT_EQ(rivis_of(sorted_rows(db, "by_num")), rivis_of(by_number));
  }
}

TEST(SortToTest, NumericOrder) {
  TestEngine t;
  Engine& db = *t.db;
  t.report.default_all = true;  // 10000 does not fit NUMERO: it reads as 0
  open_table_with(db, "src", {{"ten", "", 10}, {"nine", "", 9}, {"minus", "", -5},
                              {"stars", "", 10000}, {"blank", "", 0}, {"hundred", "", 100}});
  SORT_TO(db, "out", "NUMERO");
  // "stars" comes before "blank" because both read as 0 and keep their record order. Sorting by
  // the stored text would differ: "   9" comes before "  -5", as a blank is less than a minus
  // sign.
  EXPECT_EQ(rivis_of(sorted_rows(db, "out")),
            (std::vector<std::string>{"minus", "stars", "blank", "nine", "ten", "hundred"}));
}

TEST(SortToTest, AreasPositionMarksAndMissingKey) {
  TestEngine t;
  Engine& db = *t.db;
  open_table_with(db, "first", numbered(2));  // area 1 stays open
  SELECT_AREA(db, "2");
  open_table_with(db, "src", {{"x", "B", 1}, {"y", "A", 2}, {"z", "B", 3}, {"w", "A", 4}});
  // Leaves the table on record 2 with FOUND set, so that the sort can be seen to change both; the
  // mark set next is for checking that copies drop it while the source keeps it.
  LOCATE_FOR(db, [&] { return number(db, NUMERO) == 2; });
  MARK_DELETED(db);

  SORT_TO(db, "out", "Alku");
  EXPECT_EQ(db.current_area(), 2);
  ASSERT_NE(db.table(1), nullptr);
  EXPECT_EQ(db.table(1)->file_name(), "first.dbf");
  // On the last record appended (greatest key, highest record number).
  EXPECT_EQ(db.current()->recno(), 3u);
  EXPECT_FALSE(FOUND(db));
  EXPECT_EQ(db.lowest_free_area(), 3) << "the output table is closed";
  EXPECT_EQ(db.current()->record()[0], ' ');
  GO_TOP(db);
  SKIP(db);
  EXPECT_EQ(db.current()->record()[0], '*') << "the source keeps its mark";

  // A key that names no field is no failure: the keys then count as equal and the rows come out in
  // record order, with nothing reported.
  SORT_TO(db, "same", "nosuchfield");  // record order
  // The output file is complete: header count and the end byte.
  const std::string file = t.dir.read("out.dbf");
  EXPECT_EQ(file.size(), 162u + 4 * 1009 + 1);
  EXPECT_EQ(file[4], 4);
  EXPECT_EQ(rivis_of(sorted_rows(db, "out")), (std::vector<std::string>{"y", "w", "x", "z"}));
  EXPECT_EQ(rivis_of(sorted_rows(db, "same")), (std::vector<std::string>{"x", "y", "z", "w"}));

  open_table_with(db, "empty", {});
  SORT_TO(db, "empty_out", "alku");
  EXPECT_TRUE(AT_END(db));
  // An empty source still gives a complete file: the 162-byte header and the end byte.
  EXPECT_EQ(t.dir.read("empty_out.dbf").size(), 163u);
  EXPECT_TRUE(t.report.seen.empty());
}

TEST(SortToTest, CreateFailureGivesUp) {
  TestEngine t;
  Engine& db = *t.db;
  open_table_with(db, "src", numbered(3));
  // Fails one creation, so the retry succeeds and the sort goes on to a complete result after a
  // single report.
  t.env->fail(Call::CreateExclusive, EACCES);
  t.report.answers = {Answer::Retry};
  SORT_TO(db, "out", "numero");
  EXPECT_EQ(t.report.seen.size(), 1u);
  EXPECT_EQ(rivis_of(sorted_rows(db, "out")), (std::vector<std::string>{"r1", "r2", "r3"}));

  // The source is opened again because sorted_rows() put "out" in its place. The reports are not
  // cleared, so the new one is at index 1.
  OPEN_TABLE(db, "src");
  t.env->fail(Call::CreateExclusive, EACCES);
  t.report.answers = {Answer::Default};
  SORT_TO(db, "gone", "numero");
  ASSERT_EQ(t.report.seen.size(), 2u);
  EXPECT_EQ(t.report.seen[1].general_code, 20);
  EXPECT_EQ(t.report.seen[1].subcode, 1004);
  EXPECT_TRUE(t.report.seen[1].can_retry && t.report.seen[1].can_default);
  EXPECT_FALSE(t.dir.exists("gone.dbf"));
  EXPECT_EQ(db.current_area(), 1);
  EXPECT_EQ(db.current()->file_name(), "src.dbf");
  // Giving up must also release the area taken for the output, otherwise area 2 would not be free;
  // the source stays open in area 1.
  EXPECT_EQ(db.lowest_free_area(), 2);
}

// --- UPDATE_FROM -------------------------------------------------------------

// Target in area 1 ("tgt"), source in area 2 ("src"), target current; runs
// UPDATE_FROM with ALKU as key and RIVI as the assigned field.
std::vector<std::string> run_update(TestEngine& t, const std::vector<Row>& target,
                                    const std::vector<Row>& source, int* assignments = nullptr) {
  Engine& db = *t.db;
  // The source is opened first, so that area 1 is current with the target when the update begins.
  // UPDATE_FROM finds the source by its alias, not by its area.
  SELECT_AREA(db, "2");
  open_table_with(db, "src", source);
  SELECT_AREA(db, "1");
  open_table_with(db, "tgt", target);
  int count = 0;
  UPDATE_FROM(db, "src", [&] { return text(db, ALKU); },
              [&] {
                EXPECT_EQ(db.current_area(), 1);
                ++count;
                // Reads the source record through its alias while the target stays current, so the
                // unqualified store goes to the target.
                store(db, RIVI, text(db, "SRC", RIVI));
              });
  if (assignments) *assignments = count;
  EXPECT_EQ(db.current_area(), 1);
  // The walk takes the source to its end whatever the target does, even when the target is empty.
  EXPECT_TRUE(db.table(2)->at_end());
  // Reading the result moves the target to its end, so its position after the update is not
  // available to callers.
  return rivis(db);
}

TEST(UpdateFromTest, FirstTargetOfEachKeyTakesTheLastSourceText) {
  TestEngine t;
  int assignments = 0;
  // "x" and then "y" are both assigned to t1, since the target stays on a record after a match; t2
  // is never reached for key A. Key C then moves the target past t2 and t3 to its end, which makes
  // two assignments.
  EXPECT_EQ(run_update(t, {{"t1", "A"}, {"t2", "A"}, {"t3", "B"}},
                       {{"x", "A"}, {"y", "A"}, {"z", "C"}}, &assignments),
            (std::vector<std::string>{"y", "t2", "t3"}));
  EXPECT_EQ(assignments, 2);
}

TEST(UpdateFromTest, EmptyTables) {
  {
    TestEngine t;
    EXPECT_EQ(run_update(t, {{"t1", "A"}}, {}), (std::vector<std::string>{"t1"}));
  }
  {
    TestEngine t;
    int assignments = 0;
    // The end of a table reads as blanks, so the blank key of "y" equals the key of an empty
    // target. The count of 0 shows that a match at the end position assigns nothing.
    EXPECT_EQ(run_update(t, {}, {{"x", "A"}, {"y", "    "}}, &assignments),
              std::vector<std::string>{});
    EXPECT_EQ(assignments, 0);
  }
}

// The walk as a plain loop over two arrays: the target never moves back
// and stays on a record it assigned to.
std::vector<std::string> model_update(std::vector<Row> target, const std::vector<Row>& source) {
  std::size_t t = 0;
  // Past the last row the key is four blanks, as the engine reads at the end position. The extra
  // size check on the assignment below then keeps a blank source key from writing outside the
  // array.
  auto key = [&](std::size_t i) { return i < target.size() ? target[i].alku : std::string(4, ' '); };
  for (const Row& s : source) {
    while (byte_less(key(t), s.alku) && t < target.size()) ++t;
    if (key(t) == s.alku && t < target.size()) target[t].rivi = s.rivi;
  }
  std::vector<std::string> out;
  for (const Row& r : target) out.push_back(r.rivi);
  return out;
}

TEST(UpdateFromTest, RandomTablesMatchThePlainLoop) {
  std::mt19937 rng(77);
  // The codes are padded to the full four characters because the model compares whole strings
  // while the engine reads padded fields. Six codes make repeated keys likely, and the tab sorts
  // before a blank.
  const std::string codes[] = {"    ", "A   ", "AB  ", "B   ", "C   ", "\t   "};
  for (int round = 0; round < 30; ++round) {
    auto random_rows = [&](const char* prefix, std::size_t n) {
      std::vector<Row> rows;
      for (std::size_t i = 0; i < n; ++i)
        rows.push_back({prefix + std::to_string(i), codes[rng() % std::size(codes)], 0});
      // Mostly sorted, as the merge gives them; sometimes not, to hold the
      // loop to its exact steps.
      if (round % 3 != 0)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return byte_less(a.alku, b.alku); });
      return rows;
    };
    // Up to 11 rows, and 0 is possible, so empty tables can occur on either side.
    const std::vector<Row> target = random_rows("t", rng() % 12);
    const std::vector<Row> source = random_rows("s", rng() % 12);
    TestEngine t;
    EXPECT_EQ(run_update(t, target, source), model_update(target, source)) << "round " << round;
  }
}

TEST(UpdateFromTest, MissingAlias) {
  TestEngine t;
  Engine& db = *t.db;
  open_table_with(db, "tgt", numbered(2));
  // One Retry and nothing after it: the alias is looked up again, is still missing, and the second
  // report finds no answer, so the run ends. The tables are left out of it, as no record has been
  // compared yet.
  t.report.answers = {Answer::Retry};
  EXPECT_THROW(UPDATE_FROM(db, "conf_sor", [&] { return text(db, ALKU); }, [] {}), RunEnded);
  ASSERT_EQ(t.report.seen.size(), 2u) << "asked again after retry";
  const FailureRecord& f = t.report.seen[0];
  EXPECT_EQ(f.general_code, 15);
  EXPECT_EQ(f.description, "Alias does not exist");
  EXPECT_EQ(f.subsystem, subsystem::kTable);
  EXPECT_EQ(f.subcode, 1002);
  EXPECT_EQ(f.operation, "conf_sor");
  EXPECT_TRUE(f.can_retry);
  EXPECT_FALSE(f.can_default);
}

}  // namespace
}  // namespace confmerge
