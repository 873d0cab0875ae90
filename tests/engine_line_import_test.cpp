// The text import against the plain statement of its rules, byte by byte,
// on generated files: runs of ordinary bytes are copied at once, so every
// kind of byte that can stop or interrupt a run (CR, LF, 0x1A, the other
// control bytes, bytes above 0x7F) sits at every place of a run, next to
// other ones, on read-block boundaries and past a full record.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/create_db.h"
#include "engine/line_table.h"
#include "engine/table_ops.h"
#include "engine/text_io.h"
#include "engine/work_areas.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

constexpr std::size_t kImage = 1008;  // a line table's record after its deletion mark

// A line ends at CR or LF, and the other one of the two right after it
// belongs to the same end; 0x1A is dropped; a line keeps its first kImage
// bytes; a last line without an end counts when it has a byte.
std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool any = false;
  char pair = 0;
  for (char c : bytes) {
    const char partner = pair;
    pair = 0;
    if (partner != 0 && c == partner) continue;
    if (c == '\r' || c == '\n') {
      lines.push_back(line.substr(0, kImage));
      line.clear();
      any = false;
      pair = c == '\r' ? '\n' : '\r';
    } else if (c != 0x1A) {
      line += c;
      any = true;
    }
  }
  if (any) lines.push_back(line.substr(0, kImage));
  for (std::string& l : lines) l.resize(kImage, ' ');
  return lines;
}

std::string generate(std::mt19937& rng, std::size_t size) {
  static const char kSpecial[] = {'\r', '\n', 0x1A, '\t', 0x00, 0x1B, 0x19, '\x80', '\xff', ' '};
  std::string out;
  while (out.size() < size) {
    const unsigned roll = rng() % 100;
    if (roll < 3) {
      out.append(1000 + rng() % 2000, static_cast<char>('a' + rng() % 26));  // past a full record
    } else if (roll < 40) {
      out += kSpecial[rng() % sizeof kSpecial];
    } else {
      out.append(1 + rng() % 40, static_cast<char>('A' + rng() % 26));
    }
  }
  return out;
}

TEST(LineImportTest, ImportFollowsTheLineRulesOnGeneratedFiles) {
  testing::TestEngine t;
  Engine& db = *t.db;
  CREATE_DB(db);
  std::mt19937 rng(77);
  for (int file = 0; file < 40; ++file) {
    // Mostly small files; some cross the import's 64 KiB read blocks.
    const std::string bytes = generate(rng, file % 4 == 0 ? 150000 + rng() % 50000 : rng() % 3000);
    t.dir.write("in.txt", bytes);
    OPEN_TABLE(db, "conf_old");
    ASSERT_TRUE(APPEND_FROM_SDF(db, "in.txt"));
    std::vector<std::string> imported;
    for (GO_TOP(db); !AT_END(db); SKIP(db))
      imported.push_back(std::string(text(db, RIVI)) + std::string(text(db, ALKU)) +
                         std::string(text(db, NUMERO)) + std::string(text(db, LOH_KOMM)));
    ASSERT_EQ(imported, lines_of(bytes)) << "file " << file;
    EVAL_FOR(db, [&] { MARK_DELETED(db); }, {});
    PACK(db);
  }
  EXPECT_TRUE(t.report.seen.empty());
}

}  // namespace
}  // namespace confmerge
