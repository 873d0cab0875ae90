// The page cache of a table file on tables of several pages: records that
// cross page boundaries, a sort's output written behind as it fills, PACK
// moving records between pages, eviction beyond the cache budget, and page
// buffers reused from tables closed earlier.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/line_table.h"
#include "engine/table_file.h"
#include "engine/table_ops.h"
#include "engine/text_io.h"
#include "engine/work_areas.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using testing::TestEngine;

constexpr int kPage = static_cast<int>(TableFile::kPageRecords);

// The record as a line table stores it: blank mark, RIVI, ALKU, NUMERO
// (blank when never stored: -1), LOH_KOMM (blank).
std::string record_bytes(const std::string& rivi, const std::string& alku, int numero = -1) {
  std::string r = " " + rivi + std::string(999 - rivi.size(), ' ');
  r += alku + std::string(4 - alku.size(), ' ');
  const std::string n = numero < 0 ? "" : std::to_string(numero);
  r += std::string(4 - n.size(), ' ') + n;
  r += ' ';
  return r;
}

// Opens a new line table `name` in the current area and fills it from a
// text file of these lines.
void fill_table(TestEngine& t, const std::string& name, const std::vector<std::string>& lines) {
  auto created = TableFile::create(*t.db, name + ".dbf", line_table_fields());
  ASSERT_TRUE(created);
  created->close();
  ASSERT_TRUE(OPEN_TABLE(*t.db, name));
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  t.dir.write(name + ".txt", text);
  ASSERT_TRUE(APPEND_FROM_SDF(*t.db, name + ".txt"));
}

// Record n (from 1) of a closed table file.
std::string file_record(const std::string& file, int n) {
  return file.substr(162 + static_cast<std::size_t>(n - 1) * 1009, 1009);
}

TEST(PageCache, SortAcrossPagesWritesEveryRecordInOrder) {
  TestEngine t;
  Engine& db = *t.db;
  // Two and a half pages, with codes that send each record far from its
  // place: the code counts down in tens, so equal codes come in runs.
  const int n = 2 * kPage + kPage / 2;
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  fill_table(t, "src", lines);
  int i = 0;
  for (GO_TOP(db); !AT_END(db); SKIP(db)) {
    ++i;
    store(db, ALKU, std::to_string(1000 + (n - i) / 10));
    store(db, NUMERO, i % 10000);
  }
  SORT_TO(db, "sorted", "ALKU");
  CLOSE_ALL(db);

  const std::string file = t.dir.read("sorted.dbf");
  ASSERT_EQ(file.size(), 162u + 1009u * n + 1u);
  EXPECT_EQ(static_cast<unsigned char>(file[4]) | (static_cast<unsigned char>(file[5]) << 8), n);
  EXPECT_EQ(file.back(), '\x1a');
  // Sorted: the highest source records first (lowest codes), each run of
  // ten equal codes in source order.
  int k = 0;
  for (int run_code = 1000; run_code <= 1000 + (n - 1) / 10; ++run_code) {
    for (int src = 1; src <= n; ++src) {
      if (1000 + (n - src) / 10 != run_code) continue;
      ++k;
      ASSERT_EQ(file_record(file, k),
                record_bytes("line " + std::to_string(src), std::to_string(run_code), src))
          << "sorted record " << k;
    }
  }
  EXPECT_EQ(k, n);
}

TEST(PageCache, PackAcrossPagesThenChangesReachTheFile) {
  TestEngine t;
  Engine& db = *t.db;
  const int n = 2 * kPage + 600;
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("r" + std::to_string(i));
  fill_table(t, "lines", lines);
  // Every third record goes, and every record of the last page but one, so
  // the table loses more than a page and records move across pages.
  std::vector<int> kept;
  int i = 0;
  for (GO_TOP(db); !AT_END(db); SKIP(db)) {
    ++i;
    if (i % 3 == 0 || i > n - 500) {
      MARK_DELETED(db);
    } else {
      kept.push_back(i);
    }
  }
  PACK(db);
  ASSERT_EQ(db.current()->record_count(), kept.size());
  // A pass after the PACK changes every record, as the merges' passes do.
  int numero = 0;
  for (GO_TOP(db); !AT_END(db); SKIP(db)) store(db, NUMERO, ++numero);
  CLOSE_ALL(db);

  const std::string file = t.dir.read("lines.dbf");
  ASSERT_EQ(file.size(), 162u + 1009u * kept.size() + 1u);
  EXPECT_EQ(file.back(), '\x1a');
  for (std::size_t k = 0; k < kept.size(); ++k)
    ASSERT_EQ(file_record(file, static_cast<int>(k + 1)),
              record_bytes("r" + std::to_string(kept[k]), "", static_cast<int>(k + 1)))
        << "record " << k + 1;
}

TEST(PageCache, TableLargerThanTheCacheKeepsEveryChange) {
  TestEngine t;
  Engine& db = *t.db;
  // More than the 12 MiB the cache holds of one table: pages are written
  // out and read back while the passes run.
  const int n = 13 * kPage;
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("x" + std::to_string(i));
  fill_table(t, "big", lines);
  int i = 0;
  for (GO_TOP(db); !AT_END(db); SKIP(db)) store(db, ALKU, std::to_string(++i % 7));
  // Back to the first records, which have left the cache by now.
  GO_TOP(db);
  EXPECT_EQ(text(db, ALKU), "1   ");
  store(db, RIVI, "first, changed after eviction");
  CLOSE_ALL(db);

  const std::string file = t.dir.read("big.dbf");
  ASSERT_EQ(file.size(), 162u + 1009u * n + 1u);
  EXPECT_EQ(file_record(file, 1), record_bytes("first, changed after eviction", "1"));
  for (int k : {2, kPage, kPage + 1, 7 * kPage, n})
    EXPECT_EQ(file_record(file, k), record_bytes("x" + std::to_string(k), std::to_string(k % 7)))
        << "record " << k;
}

using Writes = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The writes of `file`'s records since the log was cleared (past the
// 162-byte header; not the end byte): offset and length of each.
Writes record_writes(const platform::FaultEnv& env, const std::string& file) {
  Writes writes;
  for (const std::string& line : env.log()) {
    std::istringstream in(line);
    std::string call, name;
    std::uint64_t offset = 0, n = 0;
    if (in >> call >> name >> offset >> n && call == "write" && name == file && offset >= 162 && n > 1)
      writes.emplace_back(offset, n);
  }
  return writes;
}

// All of a table's records, written as one stream: each write goes on where
// the last ended (or a record before, rewriting the part of it that went
// before a boundary), and all but the last end on a write boundary.
void expect_one_stream_on_boundaries(const Writes& writes, std::uint64_t end) {
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front().first, 162u);
  std::uint64_t at = 162;
  for (std::size_t k = 0; k < writes.size(); ++k) {
    const auto [offset, length] = writes[k];
    EXPECT_TRUE(offset <= at && at - offset < 1009) << "write " << k << " at " << offset << ", after " << at;
    EXPECT_LE(length, TableFile::kWriteGrain + TableFile::kWriteSlack) << "write " << k;
    at = offset + length;
    if (k + 1 < writes.size()) {
      EXPECT_EQ(at % TableFile::kWriteGrain, 0u) << "write " << k << " ends at " << at;
    }
  }
  EXPECT_EQ(at, end);
}

// A table's records go out in writes that end on the file's write
// boundaries, both when it is filled (a sort's output, written as it
// fills) and when every record changes (written at close); records changed
// apart are written apart. The file holds every record as last changed.
TEST(PageCache, RecordsAreWrittenInPiecesEndingOnWriteBoundaries) {
  TestEngine t;
  Engine& db = *t.db;
  const int n = 2 * kPage + kPage / 2;  // about 2.5 MB: several boundaries
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  fill_table(t, "src", lines);
  int numero = 0;
  for (GO_TOP(db); !AT_END(db); SKIP(db)) store(db, NUMERO, ++numero);
  const std::uint64_t end = 162 + 1009ull * n;

  t.env->clear_log();
  SORT_TO(db, "sorted", "RIVI");
  CLOSE_ALL(db);
  expect_one_stream_on_boundaries(record_writes(*t.env, "sorted.dbf"), end);

  ASSERT_TRUE(OPEN_TABLE(db, "sorted"));
  t.env->clear_log();
  for (GO_TOP(db); !AT_END(db); SKIP(db)) store(db, ALKU, "X");
  CLOSE_ALL(db);
  expect_one_stream_on_boundaries(record_writes(*t.env, "sorted.dbf"), end);

  ASSERT_TRUE(OPEN_TABLE(db, "sorted"));
  t.env->clear_log();
  for (int r : {kPage + 1, n - 1, n}) {
    db.current()->go_to(static_cast<std::uint32_t>(r));
    store(db, ALKU, "Y");
  }
  CLOSE_ALL(db);
  EXPECT_EQ(record_writes(*t.env, "sorted.dbf"),
            (Writes{{162 + 1009ull * kPage, 1009}, {162 + 1009ull * (n - 2), 2 * 1009}}));

  std::vector<std::pair<std::string, int>> sorted;
  for (int i = 1; i <= n; ++i) sorted.emplace_back(lines[static_cast<std::size_t>(i - 1)], i);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::string file = t.dir.read("sorted.dbf");
  ASSERT_EQ(file.size(), end + 1);
  for (int k = 1; k <= n; ++k) {
    const auto& [rivi, number] = sorted[static_cast<std::size_t>(k - 1)];
    const bool changed_last = k == kPage + 1 || k >= n - 1;
    ASSERT_EQ(file_record(file, k), record_bytes(rivi, changed_last ? "Y" : "X", number)) << "record " << k;
  }
}

TEST(PageCache, ReusedPagesShowNothingOfAnEarlierTable) {
  TestEngine t;
  Engine& db = *t.db;
  // A first table fills whole pages with one letter, and goes.
  fill_table(t, "first", std::vector<std::string>(2 * kPage, std::string(999, 'Q') + "QQQQQQQQQ"));
  CLOSE_ALL(db);
  // The next one takes its pages: appended, packed and sorted records show
  // only their own bytes.
  fill_table(t, "second", {"a", "b", "c"});
  GO_TOP(db);
  SKIP(db);
  MARK_DELETED(db);
  PACK(db);
  APPEND_BLANK(db);
  SORT_TO(db, "third", "RIVI");
  CLOSE_ALL(db);
  const std::string blank = record_bytes("", "");
  EXPECT_EQ(t.dir.read("second.dbf").substr(162),
            record_bytes("a", "") + record_bytes("c", "") + blank + "\x1a");
  EXPECT_EQ(t.dir.read("third.dbf").substr(162),
            blank + record_bytes("a", "") + record_bytes("c", "") + "\x1a");
}

}  // namespace
}  // namespace confmerge
