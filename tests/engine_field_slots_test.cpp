// A named field is looked up once per table and then taken from its slot:
// the slot must never carry an index over to another table, even one that
// lives where a closed table lived, nor mix up two tables read in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/line_table.h"
#include "engine/table_file.h"
#include "engine/work_areas.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using testing::TestEngine;

// A table in area `area` with character fields of these names and widths,
// and one record whose field k holds `values[k]`.
void make_table(Engine& db, int area, const std::string& name,
                const std::vector<std::pair<std::string, int>>& layout,
                const std::vector<std::string>& values) {
  std::vector<FieldDesc> fields;
  for (const auto& [field, width] : layout) fields.push_back({field, 'C', width, 0, 0});
  db.close(area);
  db.put(area, TableFile::create(db, name + ".dbf", fields));
  db.set_alias(area, alias_of(name));
  db.select(area);
  APPEND_BLANK(db);
  for (std::size_t k = 0; k < layout.size(); ++k) store(db, FieldName{layout[k].first}, values[k]);
}

TEST(FieldSlotsTest, EachTableResolvesItsOwnFields) {
  TestEngine t;
  Engine& db = *t.db;
  // The same area over and over: a new table may take a closed one's place
  // in memory; RIVI moves, disappears and comes back.
  make_table(db, 1, "a", {{"ALKU", 4}, {"RIVI", 3}}, {"code", "abc"});
  EXPECT_EQ(text(db, RIVI), "abc");
  EXPECT_EQ(text(db, ALKU), "code");
  make_table(db, 1, "b", {{"RIVI", 5}, {"X", 2}}, {"hello", "xx"});
  EXPECT_EQ(text(db, RIVI), "hello");
  EXPECT_EQ(text(db, ALKU), "");
  make_table(db, 1, "c", {{"X", 2}}, {"yy"});
  EXPECT_EQ(text(db, RIVI), "");
  store(db, RIVI, "nowhere");  // no such field: nothing is stored
  EXPECT_EQ(text(db, FieldName{"X"}), "yy");
  make_table(db, 1, "d", {{"NUMERO", 1}, {"ALKU", 2}, {"RIVI", 4}}, {"1", "al", "last"});
  EXPECT_EQ(text(db, RIVI), "last");
  EXPECT_EQ(text(db, ALKU), "al");

  // Three tables read in turn, more than a slot remembers at once.
  make_table(db, 2, "e", {{"X", 1}, {"RIVI", 2}}, {"x", "ee"});
  make_table(db, 3, "f", {{"X", 1}, {"Y", 1}, {"RIVI", 3}}, {"x", "y", "fff"});
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(text(db, "d", RIVI), "last");
    EXPECT_EQ(text(db, "e", RIVI), "ee");
    EXPECT_EQ(text(db, "f", RIVI), "fff");
    db.select(round % 2 == 0 ? 2 : 1);
    EXPECT_EQ(text(db, RIVI), round % 2 == 0 ? "ee" : "last");
  }
  EXPECT_TRUE(t.report.seen.empty());
}

}  // namespace
}  // namespace confmerge
