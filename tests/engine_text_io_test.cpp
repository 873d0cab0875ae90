// Text import and export: line splitting, the column image, trimming, the
// end-of-file byte, and the failures of the two transfers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_services.h"
#include "engine/line_table.h"
#include "engine/table_file.h"
#include "engine/table_ops.h"
#include "engine/text_io.h"
#include "engine/work_areas.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using namespace std::string_literals;
using platform::Call;
using testing::TestEngine;

// An empty line table `name`, open in the current area with its alias.
void open_new_line_table(Engine& db, const std::string& name) {
  auto t = TableFile::create(db, name + ".dbf", line_table_fields());
  ASSERT_TRUE(t);
  t->close();
  ASSERT_TRUE(OPEN_TABLE(db, name));
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The column image of every record (all 1008 columns after the deletion
// mark), without trailing blanks.
std::vector<std::string> image_lines(Engine& db) {
  std::vector<std::string> lines;
  for (GO_TOP(db); !AT_END(db); SKIP(db)) {
    lines.push_back(trimmed({db.current()->record() + 1, 1008}));
    EXPECT_EQ(db.current()->record()[0], ' ');
  }
  return lines;
}

struct ImportCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(TextImportTest, LineEndsAndEndOfFileBytes) {
  const std::string long_line(65535, 'x');  // its CR LF straddles the first read block
  const ImportCase cases[] = {
      {"CR LF, no final end", "a\r\nb", {"a", "b"}},
      {"empty line", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"LF CR is one end", "a\n\rb", {"a", "b"}},
      {"CR CR is two ends", "a\r\rb", {"a", "", "b"}},
      {"LF LF is two ends", "a\n\nb\n", {"a", "", "b"}},
      {"lone CR and lone LF", "a\rb\nc", {"a", "b", "c"}},
      {"CR LF CR LF", "a\r\n\r\n", {"a", ""}},
      {"0x1A after the last end", "a\r\n\x1a", {"a"}},
      {"0x1A inside a line", "a\x1a" "b\r\n", {"ab"}},
      {"0x1A only line with an end", "\x1a\r\nb", {"", "b"}},
      {"0x1A between CR and LF", "a\r\x1a\nb", {"a", "", "b"}},
      {"empty file", "", {}},
      {"only 0x1A", "\x1a", {}},
      {"only 0x1A bytes", "\x1a\x1a\x1a", {}},
      {"tab and high bytes kept", "\tx\xe4\xff\x80\r\n", {"\tx\xe4\xff\x80"}},
      {"leading blanks kept", "  x  \r\n", {"  x"}},
      {"end across read blocks", long_line + "\r\ny", {std::string(1008, 'x'), "y"}},
      {"0x1A on a block boundary", std::string(65535, 'y') + "\x1a\x1a" "\nz",
       {std::string(1008, 'y'), "z"}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t;
    t.dir.write("in.txt", c.bytes);
    open_new_line_table(*t.db, "lines");
    EXPECT_TRUE(APPEND_FROM_SDF(*t.db, "in.txt"));
    EXPECT_EQ(image_lines(*t.db), c.lines);
    EXPECT_TRUE(t.report.seen.empty());
  }
}

TEST(TextImportTest, LongLineSpillsIntoTheFollowingColumns) {
  TestEngine t;
  std::string line(999, 'r');
  line += "ALKUnumrLxy";  // 1010 bytes: 999 + 4 + 4 + 1, then two that are lost
  t.dir.write("in.txt", line + "\r\nnext\r\n");
  open_new_line_table(*t.db, "lines");
  APPEND_FROM_SDF(*t.db, "in.txt");
  Engine& db = *t.db;
  GO_TOP(db);
  EXPECT_EQ(text(db, RIVI), std::string(999, 'r'));
  EXPECT_EQ(text(db, ALKU), "ALKU");
  EXPECT_EQ(text(db, NUMERO), "numr");  // raw bytes, not converted
  EXPECT_EQ(text(db, LOH_KOMM), "L");
  EXPECT_EQ(number(db, NUMERO), 0);
  SKIP(db);
  EXPECT_EQ(trimmed(text(db, RIVI)), "next");
  SKIP(db);
  EXPECT_TRUE(AT_END(db));
}

TEST(TextImportTest, AppendsAfterExistingRecordsAndStopsOnTheLastOne) {
  TestEngine t;
  Engine& db = *t.db;
  open_new_line_table(db, "lines");
  APPEND_BLANK(db);
  store(db, RIVI, "first");
  GO_TOP(db);
  t.dir.write("in.txt", "b\r\nc\r\n");
  t.dir.write("empty.txt", "");
  APPEND_FROM_SDF(db, "in");  // ".txt" is added
  EXPECT_EQ(db.current()->record_count(), 3u);
  EXPECT_EQ(db.current()->recno(), 3u);
  EXPECT_EQ(trimmed(text(db, RIVI)), "c");
  GO_TOP(db);
  APPEND_FROM_SDF(db, "empty.txt");  // nothing appended: the position stays
  EXPECT_EQ(db.current()->recno(), 1u);
  EXPECT_EQ(trimmed(text(db, RIVI)), "first");
  CLOSE_ALL(db);
  EXPECT_EQ(t.dir.read("lines.dbf").size(), 162u + 3 * 1009 + 1);
}

TEST(TextImportTest, NameIsMatchedWithoutRegardToCase) {
  TestEngine t;
  t.dir.write("CONFIG.BAK", "x\r\n");
  open_new_line_table(*t.db, "lines");
  EXPECT_TRUE(APPEND_FROM_SDF(*t.db, "config.bak"));
  EXPECT_EQ(image_lines(*t.db), std::vector<std::string>{"x"});
}

// A line far longer than any buffer: only its first W bytes are kept, and
// memory does not grow with it. The file is sparse, so it costs no disk.
TEST(TextImportTest, GigabyteLineInConstantMemory) {
  TestEngine t;
  const off_t gib = off_t{1} << 30;
  {
    int fd = ::open(t.dir.file("big.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "abc", 3, 0), 3);
    ASSERT_EQ(::pwrite(fd, "\r\nnext\r\n", 8, gib), 8);
    ::close(fd);
  }
  struct rusage before {}, after {};
  getrusage(RUSAGE_SELF, &before);
  open_new_line_table(*t.db, "lines");
  EXPECT_TRUE(APPEND_FROM_SDF(*t.db, "big.txt"));
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes of peak memory grew";

  Engine& db = *t.db;
  ASSERT_EQ(db.current()->record_count(), 2u);
  GO_TOP(db);
  EXPECT_EQ(text(db, RIVI), "abc" + std::string(996, '\0'));
  EXPECT_EQ(text(db, LOH_KOMM), "\0"s);
  SKIP(db);
  EXPECT_EQ(trimmed(text(db, RIVI)), "next");
}

TEST(TextImportTest, OpenFailureRetryAndDefault) {
  TestEngine t;
  Engine& db = *t.db;
  t.dir.write("in.txt", "a\r\n");
  open_new_line_table(db, "lines");

  t.env->fail(Call::OpenShared, ENOENT);
  t.report.answers = {Answer::Retry};
  EXPECT_TRUE(APPEND_FROM_SDF(db, "in.txt"));
  ASSERT_EQ(t.report.seen.size(), 1u);
  const FailureRecord& f = t.report.seen[0];
  EXPECT_EQ(f.general_code, 21);
  EXPECT_EQ(f.description, "Open error");
  EXPECT_EQ(f.subsystem, subsystem::kTextIn);
  EXPECT_EQ(f.subcode, 1001);
  EXPECT_EQ(f.file_name, "in.txt");
  EXPECT_EQ(f.os_code, 2);
  EXPECT_TRUE(f.can_retry);
  EXPECT_TRUE(f.can_default);
  EXPECT_EQ(db.current()->record_count(), 1u);

  t.report.answers = {Answer::Default};
  EXPECT_FALSE(APPEND_FROM_SDF(db, "missing.txt"));
  ASSERT_EQ(t.report.seen.size(), 2u);
  EXPECT_EQ(t.report.seen[1].file_name, "missing.txt");
  EXPECT_EQ(db.current()->record_count(), 1u);
}

// A read that fails part way is not the end of the file: the lines after it
// would be lost without a word. Whatever the attempt appended is taken back;
// Retry reads the file again from its start, Default leaves the table as it
// was (the input counts as empty). The table is one that writes full pages
// behind (just created) or one opened from its file, and the import spans
// several pages, so what is taken back is partly on disk already.
TEST(TextImportTest, ReadErrorPartWayRetryAndDefault) {
  std::string input;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    lines.push_back("line " + std::to_string(i) + std::string(20, '.'));
    input += lines.back() + "\r\n";
  }
  ASSERT_GT(input.size(), 64u * 1024);  // a second read block
  for (bool created : {true, false}) {
    for (Answer answer : {Answer::Retry, Answer::Default}) {
      SCOPED_TRACE(std::string(created ? "created" : "opened") +
                   (answer == Answer::Retry ? ", Retry" : ", Default"));
      TestEngine t;
      Engine& db = *t.db;
      t.dir.write("in.txt", input);
      if (created) {
        db.put(1, TableFile::create(db, "lines.dbf", line_table_fields()));
        APPEND_BLANK(db);
        store(db, RIVI, "before");
        db.current()->go_to(2);  // at the end: full pages go to the file at once
      } else {
        open_new_line_table(db, "lines");
        APPEND_BLANK(db);
        store(db, RIVI, "before");
      }
      t.env->fail(Call::Read, EIO, 2);
      t.report.answers = {answer};
      EXPECT_EQ(APPEND_FROM_SDF(db, "IN.TXT"), answer == Answer::Retry);
      ASSERT_EQ(t.report.seen.size(), 1u);
      const FailureRecord& f = t.report.seen[0];
      EXPECT_EQ(f.general_code, 23);
      EXPECT_EQ(f.description, "Read error");
      EXPECT_EQ(f.subsystem, subsystem::kTextIn);
      EXPECT_EQ(f.subcode, 1010);
      EXPECT_EQ(f.file_name, "IN.TXT");
      EXPECT_EQ(f.os_code, 30);
      EXPECT_TRUE(f.can_retry && f.can_default);
      EXPECT_TRUE(db.complete()) << "an input given up is an empty input, not a loss";

      std::vector<std::string> expected = {"before"};
      if (answer == Answer::Retry) expected.insert(expected.end(), lines.begin(), lines.end());
      EXPECT_EQ(image_lines(db), expected);
      // What reaches the file agrees: the count, the records, the end byte.
      CLOSE_ALL(db);
      const std::string file = t.dir.read("lines.dbf");
      EXPECT_EQ(file.size(), 162u + expected.size() * 1009 + 1);
      EXPECT_EQ(file.back(), '\x1a');
      ASSERT_TRUE(OPEN_TABLE(db, "lines"));
      EXPECT_EQ(image_lines(db), expected);
    }
  }
}

// A table being filled writes its records as they pass each write boundary.
// An import given up takes back records that were written already; what is
// appended in their place must reach the file, not what stood there.
TEST(TextImportTest, WhatIsAppendedAfterAnImportGivenUpReachesTheFile) {
  TestEngine t;
  Engine& db = *t.db;
  std::string given_up, taken;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    given_up += "given up " + std::to_string(i) + std::string(20, '.') + "\r\n";
    lines.push_back("taken " + std::to_string(i));
    taken += lines.back() + "\r\n";
  }
  t.dir.write("given_up.txt", given_up);
  t.dir.write("taken.txt", taken);
  db.put(1, TableFile::create(db, "lines.dbf", line_table_fields()));
  db.current()->go_to(1);  // at the end: the table is being filled
  // The first read block alone holds records past several boundaries.
  t.env->fail(Call::Read, EIO, 2);
  t.report.answers = {Answer::Default};
  EXPECT_FALSE(APPEND_FROM_SDF(db, "given_up.txt"));
  EXPECT_TRUE(APPEND_FROM_SDF(db, "taken.txt"));
  CLOSE_ALL(db);

  const std::string file = t.dir.read("lines.dbf");
  ASSERT_EQ(file.size(), 162u + lines.size() * 1009 + 1);
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(trimmed(file.substr(162 + i * 1009 + 1, 999)), lines[i]) << "record " << i + 1;
}

// --- export ------------------------------------------------------------------

// A line table "lines" holding one record per text, each ALKU "C" + text's
// first byte.
void fill(Engine& db, const std::vector<std::string>& rivis) {
  open_new_line_table(db, "lines");
  for (const std::string& r : rivis) {
    APPEND_BLANK(db);
    store(db, RIVI, r);
    store(db, ALKU, r.substr(0, 1));
  }
}

TEST(TextExportTest, LinesTrimmedEndedAndTerminated) {
  struct Case {
    const char* what;
    std::vector<std::string> rivis;
    Condition condition;
    std::string file;
  };
  auto never = [] { return false; };
  const Case cases[] = {
      {"three records", {"a", "b", "c"}, {}, "a\r\nb\r\nc\r\n\x1a"},
      {"leading blanks kept", {"  x"}, {}, "  x\r\n\x1a"},
      {"blank record gives an empty line", {"", "y"}, {}, "\r\ny\r\n\x1a"},
      {"inner blanks, tab and high bytes", {"a  b\t\xe4 "}, {}, "a  b\t\xe4\r\n\x1a"},
      {"full-width line", {std::string(999, 'w')}, {}, std::string(999, 'w') + "\r\n\x1a"},
      {"nothing qualifies", {"a", "b"}, never, "\x1a"},
      {"empty table", {}, {}, "\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t;
    fill(*t.db, c.rivis);
    GO_TOP(*t.db);
    EXPECT_TRUE(COPY_TO_DELIMITED(*t.db, "out.tmp", {"rivi"}, c.condition));
    EXPECT_EQ(t.dir.read("out.tmp"), c.file);
    EXPECT_TRUE(AT_END(*t.db));
  }
}

TEST(TextExportTest, ConditionSeesEachRecordAndMarkedRecordsAreWritten) {
  TestEngine t;
  Engine& db = *t.db;
  fill(db, {"rem a", "x", "rem b", "y"});
  GO_TOP(db);
  SKIP(db);
  SKIP(db);
  MARK_DELETED(db);  // "rem b" is still written
  SELECT_AREA(db, "2");
  open_new_line_table(db, "other");
  SELECT_AREA(db, "1");
  EXPECT_TRUE(COPY_TO_DELIMITED(db, "out", {"RIVI"}, [&] {
    EXPECT_EQ(db.current_area(), 1);
    return text(db, ALKU) == "r   ";
  }));
  EXPECT_EQ(t.dir.read("out.txt"), "rem a\r\nrem b\r\n\x1a");
  EXPECT_EQ(db.current_area(), 1);
  EXPECT_TRUE(AT_END(db));
}

// The export goes out in whole write blocks, each where the last ended,
// lines cut where a block ends; only the last write is shorter.
TEST(TextExportTest, WrittenInWholeWriteBlocks) {
  TestEngine t;
  Engine& db = *t.db;
  std::vector<std::string> rivis;
  std::string expected;
  for (int i = 0; i < 1500; ++i) {
    rivis.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i * 3 % 990), '-'));
    expected += rivis.back() + "\r\n";
  }
  expected += '\x1a';
  ASSERT_GT(expected.size(), 2 * platform::kWriteBlock);
  fill(db, rivis);
  t.env->clear_log();
  COPY_TO_DELIMITED(db, "out.tmp", {"rivi"});
  EXPECT_EQ(t.dir.read("out.tmp"), expected);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> writes;
  for (const std::string& line : t.env->log()) {
    std::istringstream in(line);
    std::string call, name;
    std::uint64_t offset = 0, n = 0;
    if (in >> call >> name >> offset >> n && call == "write" && name == "out.tmp") writes.emplace_back(offset, n);
  }
  ASSERT_EQ(writes.size(), expected.size() / platform::kWriteBlock + 1);
  for (std::size_t k = 0; k < writes.size(); ++k) {
    EXPECT_EQ(writes[k].first, k * platform::kWriteBlock) << "write " << k;
    if (k + 1 < writes.size()) {
      EXPECT_EQ(writes[k].second, platform::kWriteBlock) << "write " << k;
    }
  }
}

TEST(TextExportTest, FieldListAndSeparators) {
  TestEngine t;
  Engine& db = *t.db;
  fill(db, {"abc", ""});
  GO_TOP(db);
  store(db, NUMERO, 42);
  store(db, LOH_KOMM, true);
  COPY_TO_DELIMITED(db, "out.tmp", {"Rivi", "numero", "loh_komm", "nosuchfield"});
  // A separator only after a non-empty start; numbers keep their leading
  // blanks and lose trailing ones.
  EXPECT_EQ(t.dir.read("out.tmp"), "abc   42 T\r\n\r\n\x1a");
}

TEST(TextExportTest, CreateFailureRetryAndDefault) {
  TestEngine t;
  Engine& db = *t.db;
  fill(db, {"a"});
  t.env->fail(Call::CreateExclusive, EACCES);
  t.report.answers = {Answer::Retry};
  EXPECT_TRUE(COPY_TO_DELIMITED(db, "out.tmp", {"rivi"}));
  EXPECT_EQ(t.dir.read("out.tmp"), "a\r\n\x1a");
  ASSERT_EQ(t.report.seen.size(), 1u);
  const FailureRecord& f = t.report.seen[0];
  EXPECT_EQ(f.general_code, 20);
  EXPECT_EQ(f.description, "Create error");
  EXPECT_EQ(f.subsystem, subsystem::kTextOut);
  EXPECT_EQ(f.subcode, 1004);
  EXPECT_EQ(f.file_name, "out.tmp");
  EXPECT_EQ(f.os_code, 5);
  EXPECT_TRUE(f.can_retry && f.can_default);

  t.env->fail(Call::CreateExclusive, EACCES);
  t.report.answers = {Answer::Default};
  EXPECT_TRUE(db.complete());
  EXPECT_FALSE(COPY_TO_DELIMITED(db, "other.tmp", {"rivi"}));
  EXPECT_FALSE(t.dir.exists("other.tmp"));
  EXPECT_FALSE(db.complete()) << "a work file given up: some output stays as it was";
}

TEST(TextExportTest, WriteFailureStopsTheTransfer) {
  TestEngine t;
  Engine& db = *t.db;
  fill(db, {"a", "b"});
  t.env->fail(Call::Write, ENOSPC);
  EXPECT_THROW(COPY_TO_DELIMITED(db, "out.tmp", {"rivi"}), RunEnded);  // only Quit is offered
  ASSERT_EQ(t.report.seen.size(), 1u);
  const FailureRecord& f = t.report.seen[0];
  EXPECT_EQ(f.general_code, 24);
  EXPECT_EQ(f.description, "Write error");
  EXPECT_EQ(f.subsystem, subsystem::kTextOut);
  EXPECT_EQ(f.subcode, 1011);
  EXPECT_EQ(f.os_code, 39);
  EXPECT_FALSE(f.can_retry || f.can_default);

  // A short write with no cause named is a failure too.
  t.env->short_writes(3);
  t.report.default_all = true;
  EXPECT_FALSE(COPY_TO_DELIMITED(db, "out2.tmp", {"rivi"}));
  ASSERT_EQ(t.report.seen.size(), 2u);
  EXPECT_EQ(t.report.seen[1].general_code, 24);
  EXPECT_EQ(t.report.seen[1].os_code, 0);
}

// --- whole files -------------------------------------------------------------

// READ_FILE of a file the run wrote: its text, complete.
TEST(WholeFileTest, ReadFileGivesTheTextWithoutTheFinalEndByte) {
  const std::string big(200000, 'q');
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"ab\r\n", "ab\r\n"}, {big, big}, {"a\x1a" "b", "a\x1a" "b"},
  };
  for (const auto& [written, expected] : cases) {
    TestEngine t;
    ASSERT_TRUE(WRITE_FILE(*t.db, "f.tmp", Text{written, true}));
    const Text got = READ_FILE(*t.db, "F.TMP");
    EXPECT_EQ(got.bytes, expected);
    EXPECT_TRUE(got.complete);
  }
  // A file this run did not write reads the same way, but is not complete.
  const std::pair<std::string, std::string> foreign[] = {
      {"", ""}, {"\x1a", ""}, {"ab\x1a\x1a", "ab\x1a"}, {"ab", "ab"},
  };
  for (const auto& [bytes, expected] : foreign) {
    TestEngine t;
    t.dir.write("f.tmp", bytes);
    const Text got = READ_FILE(*t.db, "f.tmp");
    EXPECT_EQ(got.bytes, expected);
    EXPECT_FALSE(got.complete);
    EXPECT_TRUE(t.report.seen.empty());
  }
}

// A section file counts only as this run wrote it. Anything else is not the
// data the result needs: it reads as incomplete, without a word, because
// what made it so was reported when it happened (or it is an earlier run's).
TEST(WholeFileTest, ReadFileOfDataNotAsThisRunWroteItIsIncomplete) {
  struct Case {
    const char* what;
    std::function<void(TestEngine&)> make;
  };
  const Case cases[] = {
      {"left by an earlier run", [](TestEngine& t) { t.dir.write("s.tmp", "old\r\n\x1a"); }},
      {"missing, never written", [](TestEngine&) {}},
      {"written from incomplete data",
       [](TestEngine& t) { WRITE_FILE(*t.db, "s.tmp", Text{"x\r\n", false}); }},
      {"cut after writing (no end byte)",
       [](TestEngine& t) {
         WRITE_FILE(*t.db, "s.tmp", Text{"x\r\n", true});
         ASSERT_EQ(::truncate(t.dir.file("s.tmp").c_str(), 3), 0);
       }},
      {"grown after writing",
       [](TestEngine& t) {
         WRITE_FILE(*t.db, "s.tmp", Text{"x\r\n", true});
         t.dir.write("s.tmp", "x\r\n\x1ay\r\n\x1a");
       }},
      {"erased, then put back by someone else",
       [](TestEngine& t) {
         WRITE_FILE(*t.db, "s.tmp", Text{"x\r\n", true});
         EXPECT_EQ(ERASE_FILE(*t.db, "S.TMP"), 0);
         t.dir.write("s.tmp", "x\r\n\x1a");
       }},
      {"a new write of it given up",
       [](TestEngine& t) {
         WRITE_FILE(*t.db, "s.tmp", Text{"x\r\n", true});
         t.env->fail(Call::CreateExclusive, EACCES);
         t.report.answers = {Answer::Default};
         WRITE_FILE(*t.db, "s.tmp", Text{"y\r\n", true});
         t.report.seen.clear();
       }},
      {"a table export into it given up",
       [](TestEngine& t) {
         COPY_TO_DELIMITED(*t.db, "s.tmp", {"rivi"});
         t.env->fail(Call::CreateExclusive, EACCES);
         t.report.answers = {Answer::Default};
         COPY_TO_DELIMITED(*t.db, "s.tmp", {"rivi"});
         t.report.seen.clear();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t;
    fill(*t.db, {"x"});
    c.make(t);
    EXPECT_FALSE(READ_FILE(*t.db, "s.tmp").complete);
    EXPECT_TRUE(t.report.seen.empty());
  }
  // Against these, the same export written whole reads complete.
  TestEngine t;
  fill(*t.db, {"x"});
  COPY_TO_DELIMITED(*t.db, "s.tmp", {"rivi"});
  const Text got = READ_FILE(*t.db, "s.tmp");
  EXPECT_EQ(got.bytes, "x\r\n");
  EXPECT_TRUE(got.complete);
  EXPECT_TRUE(t.db->complete());
}

// A file the run wrote that cannot be opened or read is a failure, not an
// empty section: reported; Retry reads it again, Default gives it up.
TEST(WholeFileTest, ReadFailureOfAFileTheRunWroteIsReported) {
  for (Call call : {Call::OpenShared, Call::Read}) {
    for (Answer answer : {Answer::Retry, Answer::Default}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(call)) + (answer == Answer::Retry ? " Retry" : " Default"));
      TestEngine t;
      ASSERT_TRUE(WRITE_FILE(*t.db, "1NW_echo.tmp", Text{"@echo off\r\n", true}));
      t.env->fail(call, EIO);
      t.report.answers = {answer};
      const Text got = READ_FILE(*t.db, "1nw_echo.tmp");
      ASSERT_EQ(t.report.seen.size(), 1u);
      const FailureRecord& f = t.report.seen[0];
      EXPECT_EQ(f.general_code, 23);
      EXPECT_EQ(f.subsystem, subsystem::kTextIn);
      EXPECT_EQ(f.subcode, 1010);
      EXPECT_EQ(f.file_name, "1nw_echo.tmp");
      EXPECT_EQ(f.os_code, 30);
      EXPECT_TRUE(f.can_retry && f.can_default);
      if (answer == Answer::Retry) {
        EXPECT_EQ(got.bytes, "@echo off\r\n");
        EXPECT_TRUE(got.complete);
        EXPECT_TRUE(t.db->complete());
      } else {
        EXPECT_EQ(got.bytes, "");
        EXPECT_FALSE(got.complete);
        EXPECT_FALSE(t.db->complete());
      }
    }
  }
}

TEST(WholeFileTest, JoinedTextsAreCompleteOnlyWhenEveryPartIs) {
  const Text a{"a\r\n", true}, b{"b\r\n", true}, torn{"", false};
  const Text whole = a + b;
  EXPECT_EQ(whole.bytes, "a\r\nb\r\n");
  EXPECT_TRUE(whole.complete);
  for (const Text& joined : {torn + a + b, a + torn + b, a + b + torn}) {
    EXPECT_EQ(joined.bytes, "a\r\nb\r\n");
    EXPECT_FALSE(joined.complete);
  }
}

TEST(WholeFileTest, WriteFileWritesTheTextAndOneEndByte) {
  TestEngine t;
  Engine& db = *t.db;
  EXPECT_TRUE(WRITE_FILE(db, "e.tmp", Text{}));
  EXPECT_EQ(t.dir.read("e.tmp"), "\x1a");
  t.dir.write("w.tmp", "an older and longer content");
  EXPECT_TRUE(WRITE_FILE(db, "w.tmp", Text{"a\r\nb\r\n", true}));
  EXPECT_EQ(t.dir.read("w.tmp"), "a\r\nb\r\n\x1a");
  EXPECT_TRUE(t.report.seen.empty());
  EXPECT_TRUE(db.complete());
}

// A failed or short write of the joined script (a full disk, an I/O error, a
// file-size limit) is reported; Retry writes it again from a new file,
// Default leaves it unwritten as far as the run is concerned.
TEST(WholeFileTest, WriteFileFailuresAreReported) {
  struct Case {
    const char* what;
    std::function<void(platform::FaultEnv&)> fault;
    int general;
    int subcode;
    int os_code;
  };
  const Case cases[] = {
      {"create refused", [](platform::FaultEnv& e) { e.fail(Call::CreateExclusive, EACCES); }, 20, 1004, 5},
      {"disk full", [](platform::FaultEnv& e) { e.fail(Call::Write, ENOSPC); }, 24, 1011, 39},
      {"I/O error", [](platform::FaultEnv& e) { e.fail(Call::Write, EIO); }, 24, 1011, 29},
      {"end byte not written", [](platform::FaultEnv& e) { e.fail(Call::Write, ENOSPC, 2); }, 24, 1011, 39},
      {"short write", [](platform::FaultEnv& e) { e.short_writes(5); }, 24, 1011, 0},
      {"disk fills part way", [](platform::FaultEnv& e) { e.disk_full_after(7); }, 24, 1011, 39},
  };
  const Text script{"@echo off\r\nSET A=1\r\n", true};
  for (const Case& c : cases) {
    for (Answer answer : {Answer::Retry, Answer::Default}) {
      SCOPED_TRACE(std::string(c.what) + (answer == Answer::Retry ? ", Retry" : ", Default"));
      TestEngine t;
      c.fault(*t.env);
      // The user frees the disk (or the fault passes) before answering.
      struct HealingReport final : FailureReport {
        TestEngine* t = nullptr;
        Answer answer = Answer::Default;
        Answer report(const FailureRecord& f) override {
          t->report.seen.push_back(f);
          t->env->heal();
          return answer;
        }
      } report;
      report.t = &t;
      report.answer = answer;
      Engine db(*t.env, report, t.calls);
      t.env->clear_log();
      EXPECT_EQ(WRITE_FILE(db, "autoexec.tmp", script), answer == Answer::Retry);
      ASSERT_EQ(t.report.seen.size(), 1u);
      const FailureRecord& f = t.report.seen[0];
      EXPECT_EQ(f.general_code, c.general);
      EXPECT_EQ(f.subsystem, subsystem::kTextOut);
      EXPECT_EQ(f.subcode, c.subcode);
      EXPECT_EQ(f.file_name, "autoexec.tmp");
      EXPECT_EQ(f.os_code, c.os_code);
      EXPECT_TRUE(f.can_retry && f.can_default);
      const Text back = READ_FILE(db, "autoexec.tmp");
      if (answer == Answer::Retry) {
        EXPECT_EQ(t.dir.read("autoexec.tmp"), script.bytes + "\x1a");
        EXPECT_TRUE(back.complete);
        EXPECT_TRUE(db.complete());
        int creates = 0;
        for (const std::string& line : t.env->log()) creates += line == "create_exclusive autoexec.tmp";
        EXPECT_EQ(creates, 2) << "a retry starts again with a new file";
      } else {
        EXPECT_FALSE(back.complete);
        EXPECT_FALSE(db.complete());
      }
    }
  }
}

}  // namespace
}  // namespace confmerge
