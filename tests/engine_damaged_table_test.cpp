// Damaged table files, as the table fuzz target found them: each case is a
// file the engine never writes itself, which must still open and read
// without overflow or a read outside a buffer (the sanitizer build checks
// the latter). The inputs are kept in tests/fuzz/regressions/fuzz_table/ as
// well, where the fuzz script replays them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/table_ops.h"
#include "engine/work_areas.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using testing::TestEngine;

std::string regression_input(const std::string& name) {
  std::ifstream in(testing::source_path("tests/fuzz/regressions/fuzz_table/" + name),
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A numeric field 30 digits wide holding 30 nines: its value is read from
// its first 18 digits (the field read used to overflow a 64-bit value).
TEST(DamagedTableTest, NumericFieldWiderThanAWholeNumberReadsItsFirstDigits) {
  TestEngine t;
  t.dir.write("wide.dbf", regression_input("numeric_field_of_30_digits.dbf"));
  t.report.default_all = true;
  ASSERT_TRUE(OPEN_TABLE(*t.db, "wide"));
  EXPECT_EQ(number(*t.db, FieldName{"NUM"}), 999999999999999999LL);
  SORT_TO(*t.db, "sorted", "NUM");
  EXPECT_TRUE(t.report.seen.empty());
  CLOSE_ALL(*t.db);
  EXPECT_EQ(t.dir.read("sorted.dbf").size(), 32u + 32u + 2u + 31u + 1u);
}

// A table written elsewhere may name its fields in lower case: they are
// still found by name, whatever case the command uses.
TEST(DamagedTableTest, LowerCaseFieldNamesAreFoundByName) {
  TestEngine t;
  std::string file = regression_input("numeric_field_of_30_digits.dbf");
  ASSERT_EQ(file.substr(32, 3), "NUM");
  file.replace(32, 3, "num");
  t.dir.write("lower.dbf", file);
  t.report.default_all = true;
  ASSERT_TRUE(OPEN_TABLE(*t.db, "lower"));
  EXPECT_EQ(number(*t.db, FieldName{"Num"}), 999999999999999999LL);
  EXPECT_TRUE(t.report.seen.empty());
}

}  // namespace
}  // namespace confmerge
