// Records held compactly: expanding gives back exactly the bytes taken in,
// whatever the texts and however often they change; and a table the run
// closed complete opens again from its kept records, not from the file,
// only while the file is the one it wrote.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/line_table.h"
#include "engine/record_store.h"
#include "engine/short_copy.h"
#include "engine/table_file.h"
#include "engine/table_ops.h"
#include "engine/work_areas.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using testing::TestEngine;

std::string line_record(char mark, const std::string& rivi, const std::string& rest) {
  std::string r(1, mark);
  r += rivi + std::string(999 - rivi.size(), ' ');
  r += rest + std::string(9 - rest.size(), ' ');
  return r;
}

std::string expanded(const RecordStore& s, std::uint32_t i, std::vector<std::uint32_t>* extents,
                     std::string* buffer) {
  s.expand(i, buffer->data(), extents ? extents->data() : nullptr);
  return *buffer;
}

TEST(RecordStore, ExpandGivesBackTheBytesTakenIn) {
  const std::vector<FieldDesc> fields = line_table_fields();
  const std::vector<std::string> records = {
      line_record(' ', "", ""),
      line_record('*', "DEVICE = C:\\DOS\\ANSI.SYS", "DEVI  12T"),
      line_record(' ', "rem   inner   blanks   kept", "  -1"),
      line_record(' ', std::string(999, 'x'), "ABCD9999F"),
      line_record(' ', std::string(998, ' ') + "z", ""),
      line_record(' ', std::string(40, ' '), "    1"),
      line_record(' ', "\x1a\t\x01 bytes below the blank", "\x01\x02"),
  };
  RecordStore store(fields, 1009);
  store.resize(static_cast<std::uint32_t>(records.size()));
  for (std::uint32_t i = 0; i < records.size(); ++i) store.absorb(i, records[i].data(), nullptr);

  // Expanded into a fresh buffer, and one after the other into one buffer
  // that only blanks what the record before left.
  std::string fresh(1009, '#');
  std::string reused(1009, ' ');
  std::vector<std::uint32_t> extents(store.wide_count(), 0);
  for (std::uint32_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expanded(store, i, nullptr, &fresh), records[i]);
    EXPECT_EQ(expanded(store, i, &extents, &reused), records[i]);
    EXPECT_EQ(store.mark(i), records[i][0]);
  }
  // Read back in the other order through the same buffer.
  for (std::uint32_t i = static_cast<std::uint32_t>(records.size()); i-- > 0;)
    EXPECT_EQ(expanded(store, i, &extents, &reused), records[i]) << i;

  // An image without its mark, appended: past `filled` it is blanks, and
  // what the buffer holds there is not read (a line where it stands in the
  // import's block, the next line after it).
  const std::string image = records[1].substr(1);
  store.append_image(image.data(), 25);
  EXPECT_EQ(expanded(store, store.size() - 1, nullptr, &fresh),
            line_record(' ', "DEVICE = C:\\DOS\\ANSI.SYS", ""));
  const std::string in_block = "FILES=40\r\nBUFFERS=20";
  store.append_image(in_block.data(), 8);
  EXPECT_EQ(expanded(store, store.size() - 1, nullptr, &fresh), line_record(' ', "FILES=40", ""));
}

TEST(ShortCopy, EveryLengthExactlyAndNothingBeyond) {
  for (std::size_t n = 0; n <= 80; ++n) {
    SCOPED_TRACE(n);
    std::string src(n, ' ');
    for (std::size_t i = 0; i < n; ++i) src[i] = static_cast<char>('A' + i % 50);
    std::string dest(n + 2, '#');
    copy_short(dest.data() + 1, src.data(), n);
    EXPECT_EQ(dest, "#" + src + "#");
    std::string blanked(n + 2, '#');
    blank_short(blanked.data() + 1, n);
    EXPECT_EQ(blanked, "#" + std::string(n, ' ') + "#");
    if (n > kPadWidth) continue;
    // The padded layout: the text, then blanks to kPadWidth, whatever the
    // source holds after the text.
    std::string padded(kPadWidth + 2, '#');
    const std::string source = src + std::string(kPadWidth - n, '%');
    pad_short(padded.data() + 1, source.data(), n);
    EXPECT_EQ(padded, "#" + src + std::string(kPadWidth - n, ' ') + "#");
  }
}

TEST(RecordStore, TextsThatGrowAndShrinkStayExact) {
  const std::vector<FieldDesc> fields = line_table_fields();
  RecordStore store(fields, 1009);
  // More than one block of records.
  const std::uint32_t n = 1100;
  store.resize(n);
  std::vector<std::string> expect(n);
  std::string buffer(1009, ' ');
  std::vector<std::uint32_t> extents(store.wide_count(), 0);
  std::string run;
  std::vector<std::uint32_t> run_extents(static_cast<std::size_t>(n) * store.wide_count(), 999);
  // Every round makes the texts longer, so most of the arena is left
  // behind and rebuilt more than once; some shrink to nothing.
  for (int round = 1; round <= 12; ++round) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::size_t length = (i % 7 == 0 && round % 3 == 0) ? 0 : (round * 80 + i) % 1000;
      expect[i] = line_record(' ', std::string(length, static_cast<char>('a' + (i + round) % 26)),
                              std::to_string(round));
      // Taken back as the current record is: its extents from the last
      // expand.
      store.expand(i, buffer.data(), extents.data());
      buffer = expect[i];
      store.absorb(i, buffer.data(), extents.data());
    }
    for (std::uint32_t i = 0; i < n; ++i)
      ASSERT_EQ(expanded(store, i, nullptr, &buffer), expect[i]) << "round " << round << " record " << i;
    // A run of records laid out side by side, as a write sends them, in a
    // buffer that keeps what the last round left: only that is blanked.
    run.resize(static_cast<std::size_t>(n - 5) * 1009);
    store.expand_run(5, n - 5, run.data(), run_extents.data());
    for (std::uint32_t i = 5; i < n; ++i)
      ASSERT_EQ(run.substr((i - 5) * 1009, 1009), expect[i])
          << "round " << round << " record " << i;
  }
  // Cut, grown again: the new records are blank.
  store.resize(10);
  store.resize(20);
  EXPECT_EQ(expanded(store, 9, nullptr, &buffer), expect[9]);
  EXPECT_EQ(expanded(store, 15, nullptr, &buffer), line_record(' ', "", ""));
}

TEST(RecordStore, CopiesShareTextsAndNeitherSideChangesTheOther) {
  const std::vector<FieldDesc> fields = line_table_fields();
  const std::uint32_t n = 50;
  auto text_of = [](std::uint32_t i, int round) {
    return std::string(5 + (i * 7 + static_cast<std::uint32_t>(round)) % 60,
                       static_cast<char>('a' + (i + static_cast<std::uint32_t>(round)) % 26));
  };
  auto fill = [&](RecordStore& s, int round) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string t = text_of(i, round);
      s.set_field_text(i, 0, t.data(), t.size());
    }
  };
  std::string buffer(1009, ' ');
  auto check = [&](const RecordStore& s, int round, std::uint32_t shift) {
    for (std::uint32_t i = 0; i < n; ++i)
      ASSERT_EQ(expanded(s, i, nullptr, &buffer),
                line_record(' ', text_of((i + shift) % n, round), ""))
          << "round " << round << " record " << i;
  };
  RecordStore source(fields, 1009);
  source.resize(n);
  fill(source, 0);
  // Copied in another order, as a sort copies; then copied again from the
  // copy, which holds the source's texts and texts of its own.
  RecordStore sorted(fields, 1009);
  sorted.resize(n);
  std::vector<std::uint32_t> order(n);  // record numbers, from 1
  for (std::uint32_t i = 0; i < n; ++i) order[i] = (i + 3) % n + 1;
  sorted.copy_run(0, source, order.data(), n);
  const std::string own = "changed in the copy";
  sorted.set_field_text(0, 0, own.data(), own.size());
  RecordStore again(fields, 1009);
  again.resize(n);
  // One run drawing on two arenas, the copy's own (record 0) and the
  // source's, in turn.
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i % 2 == 0 ? 1 : i + 1;
  again.copy_run(0, sorted, order.data(), n);

  // The source's texts changed over and over (in place where one does not
  // grow) until its arena is rebuilt: the copies keep what they took.
  for (int round = 1; round <= 30; ++round) fill(source, round % 2 == 0 ? 0 : round);
  check(source, 0, 0);
  EXPECT_EQ(expanded(sorted, 0, nullptr, &buffer), line_record(' ', own, ""));
  EXPECT_EQ(expanded(again, 0, nullptr, &buffer), line_record(' ', own, ""));
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::string expect = line_record(' ', text_of((i + 3) % n, 0), "");
    ASSERT_EQ(expanded(sorted, i, nullptr, &buffer), expect) << i;
    ASSERT_EQ(expanded(again, i, nullptr, &buffer), i % 2 == 0 ? line_record(' ', own, "") : expect)
        << i;
  }
  // And the copy's changes leave the source alone.
  fill(sorted, 7);
  check(sorted, 7, 0);
  check(source, 0, 0);
}

// A copy that keeps a few of the records it copied (a sort's output packed)
// takes those texts into its own arena once no other store holds the
// source's: the texts stay exact, and the source's arena is no longer held.
// While the source is still there, the copy keeps sharing.
TEST(RecordStore, APackedCopyLetsGoOfItsGoneSourcesArena) {
  const std::vector<FieldDesc> fields = line_table_fields();
  const std::uint32_t n = 3000, kept = 100;
  auto text_of = [](std::uint32_t i) {
    return std::to_string(i) + std::string(150 + i % 50, static_cast<char>('a' + i % 26));
  };
  for (const bool source_stays : {false, true}) {
    SCOPED_TRACE(source_stays ? "source stays" : "source gone");
    auto source = std::make_unique<RecordStore>(fields, 1009);
    source->resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string t = text_of(i);
      source->set_field_text(i, 0, t.data(), t.size());
    }
    const std::size_t source_bytes = source->bytes();
    RecordStore copy(fields, 1009);
    copy.resize(n);
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = n - i;
    copy.copy_run(0, *source, order.data(), n);
    if (!source_stays) source.reset();
    copy.resize(kept);
    std::string buffer(1009, ' ');
    for (std::uint32_t i = 0; i < kept; ++i)
      ASSERT_EQ(expanded(copy, i, nullptr, &buffer), line_record(' ', text_of(n - 1 - i), ""))
          << i;
    if (source_stays) {
      // Still the source's arena: once the source goes, the copy alone
      // holds all of it.
      source.reset();
      EXPECT_GT(copy.bytes(), source_bytes / 2);
      for (std::uint32_t i = 0; i < kept; ++i)
        ASSERT_EQ(expanded(copy, i, nullptr, &buffer), line_record(' ', text_of(n - 1 - i), ""));
    } else {
      // Its blocks and the kept texts: far less than the source's arena.
      EXPECT_LT(copy.bytes(), source_bytes / 2);
    }
  }
}

void make_lines(Engine& db, const std::string& name, const std::vector<std::string>& lines) {
  db.put(db.current_area(), TableFile::create(db, name + ".dbf", line_table_fields()));
  db.set_alias(db.current_area(), alias_of(name));
  for (const std::string& line : lines) {
    APPEND_BLANK(db);
    store(db, RIVI, line);
  }
  CLOSE_TABLE(db);
}

std::vector<std::string> lines_of(Engine& db, const std::string& name) {
  std::vector<std::string> out;
  EXPECT_TRUE(OPEN_TABLE(db, name));
  for (GO_TOP(db); !AT_END(db); SKIP(db)) {
    std::string_view v = text(db, RIVI);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    out.emplace_back(v);
  }
  CLOSE_TABLE(db);
  return out;
}

TEST(KeptRecords, ATableTheRunClosedOpensWithoutReadingItsPages) {
  TestEngine t;
  make_lines(*t.db, "conf_new", {"FILES = 40", "", "BUFFERS = 20"});
  // The open reads the header and the descriptors; a third read would be
  // a page read back, and fails.
  t.env->fail(platform::Call::Read, EIO, 3);
  EXPECT_EQ(lines_of(*t.db, "conf_new"), (std::vector<std::string>{"FILES = 40", "", "BUFFERS = 20"}));
  EXPECT_TRUE(t.report.seen.empty());
  t.env->heal();
  // Changed and closed again, it is kept again.
  ASSERT_TRUE(OPEN_TABLE(*t.db, "conf_new"));
  store(*t.db, RIVI, std::string("FILES = 60"));
  CLOSE_TABLE(*t.db);
  t.env->fail(platform::Call::Read, EIO, 3);
  EXPECT_EQ(lines_of(*t.db, "conf_new"), (std::vector<std::string>{"FILES = 60", "", "BUFFERS = 20"}));
  EXPECT_TRUE(t.report.seen.empty());
  EXPECT_TRUE(t.db->complete());
}

TEST(KeptRecords, AFileNoLongerAsTheRunWroteItIsReadAgain) {
  TestEngine t;
  make_lines(*t.db, "conf_new", {"a", "b"});
  // Replaced outside the run by a table of another length: its own records.
  TestEngine other;
  make_lines(*other.db, "conf_new", {"x", "y", "z"});
  t.dir.write("conf_new.dbf", other.dir.read("conf_new.dbf"));
  EXPECT_EQ(lines_of(*t.db, "conf_new"), (std::vector<std::string>{"x", "y", "z"}));

  // Made again under the same name: what was kept of the first is gone.
  make_lines(*t.db, "conf_new", {"c"});
  EXPECT_EQ(lines_of(*t.db, "conf_new"), std::vector<std::string>{"c"});
}

}  // namespace
}  // namespace confmerge
