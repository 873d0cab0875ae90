// Table files and work areas: byte-exact files, field store and read rules,
// opening, closing, and the failures of creating and opening a table.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "engine/create_db.h"
#include "engine/line_table.h"
#include "engine/table_file.h"
#include "engine/table_ops.h"
#include "engine/work_areas.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using testing::TestEngine;

// Takes ints because values of 0x80 and up would be a narrowing error in a braced list of signed
// chars. Appending one char at a time also keeps the zero bytes that a C string would stop at.
std::string bytes_of(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// The empty line table, dated 13 December 2026.
std::string empty_line_table() {
  // Multi-byte numbers are little-endian. 0x7e is 126, the year less 1900; the four zeros are the
  // record count; 0xa2 is the header length, 32 + 4 * 32 + 2 = 162; 0xf1, 0x03 is the record
  // length, 0x3f1 = 1009, which is one deletion byte plus 999 + 4 + 4 + 1.
  std::string t = bytes_of({0x03, 0x7e, 0x0c, 0x0d, 0, 0, 0, 0, 0xa2, 0x00, 0xf1, 0x03, 0, 0, 0, 0});
  t += std::string(16, '\0');
  // Builds a 32-byte field descriptor: the name padded with zeros to 11 bytes, the type at offset
  // 11, four zeros, then the bytes at offsets 16 and 17 and 14 more zeros. A name longer than 11
  // characters would make the pad length wrap around.
  auto descriptor = [](std::string name, char type, int b16, int b17) {
    std::string d = name + std::string(11 - name.size(), '\0');
    d += type;
    d += std::string(4, '\0');
    d += static_cast<char>(b16);
    d += static_cast<char>(b17);
    d += std::string(14, '\0');
    return d;
  };
  // A width of 999 does not fit one byte, so it is split over offsets 16 and 17: 0x03 * 256 + 0xe7
  // = 768 + 231 = 999. The narrower fields have 0 in the second byte.
  t += descriptor("RIVI", 'C', 0xe7, 0x03);
  t += descriptor("ALKU", 'C', 4, 0);
  t += descriptor("NUMERO", 'N', 4, 0);
  t += descriptor("LOH_KOMM", 'L', 1, 0);
  // The descriptors end with 0x0d and a zero byte, which completes the 162-byte header. With no
  // records the end byte 0x1a follows at once, so the whole file is 163 bytes.
  t += bytes_of({0x0d, 0x00, 0x1a});
  return t;
}

// The structure table of a line table, as CREATE_DB writes it, left open.
void write_structure_table(TestEngine& t) {
  CREATE_TABLE(*t.db, "temp_tmp.dbf");
  // Naming std::tuple on the first element fixes the type for the braced ones after it. The types
  // are given in both cases on purpose: "c" and "n" must still come out as 'C' and 'N' in the
  // table made from these rows.
  for (auto [n, ty, w] : {std::tuple{"RIVI", "c", 999}, {"ALKU", "c", 4}, {"NUMERO", "n", 4},
                          {"LOH_KOMM", "L", 1}}) {
    APPEND_BLANK(*t.db);
    store(*t.db, FIELD_NAME, n);
    store(*t.db, FIELD_TYPE, ty);
    store(*t.db, FIELD_LEN, w);
    store(*t.db, FIELD_DEC, 0);
  }
}

// The run's empty tables, and a line table of the given name, left open.
void make_line_table(TestEngine& t, const char* name) {
  CREATE_DB(*t.db);
  write_structure_table(t);
  // The structure table is still open in the current area here, so creating the new table must
  // first get its rows to where they can be read. Afterwards the new, empty table is the one in
  // that area.
  CREATE_TABLE(*t.db, name, "temp_tmp.dbf");
}

// No date is set here, so the comparison relies on TestEngine starting on the date that
// empty_line_table() has in its header. The directory listing also shows that the structure table
// does not outlive CREATE_DB.
TEST(CreateDb, LeavesTheEmptyLineTablesByteForByte) {
  TestEngine t;
  CREATE_DB(*t.db);
  EXPECT_EQ(t.dir.list(), (std::vector<std::string>{"conf_new.dbf", "conf_old.dbf"}));
  EXPECT_EQ(testing::hex(t.dir.read("conf_old.dbf")), testing::hex(empty_line_table()));
  EXPECT_EQ(t.dir.read("conf_new.dbf"), empty_line_table());
  EXPECT_EQ(t.db->current_area(), 1);
  EXPECT_EQ(t.db->current(), nullptr);
  EXPECT_TRUE(t.report.seen.empty());
}

// The presence of autoexec.bak is what adds the auto_ pair; its contents play no part in the
// expected bytes. An existing conf_old.dbf must be replaced whole, since any byte left of it would
// break the comparison.
TEST(CreateDb, MakesTheScriptTablesWhenAutoexecBakExists) {
  TestEngine t;
  t.dir.write("autoexec.bak", "echo off\r\n");
  t.dir.write("conf_old.dbf", "left over from an earlier run, much longer than a table");
  CREATE_DB(*t.db);
  EXPECT_EQ(t.dir.list(), (std::vector<std::string>{"auto_new.dbf", "auto_old.dbf", "autoexec.bak",
                                                    "conf_new.dbf", "conf_old.dbf"}));
  for (const char* name : {"auto_new.dbf", "auto_old.dbf", "conf_new.dbf", "conf_old.dbf"})
    EXPECT_EQ(t.dir.read(name), empty_line_table()) << name;
}

TEST(CreateDb, StructureTableIsByteExact) {
  TestEngine t;
  t.env->set_date({2026, 12, 13});
  write_structure_table(t);
  CLOSE_TABLE(*t.db);

  // The count is now 4, and the record length 0x12 = 18 is the deletion byte plus 10 + 1 + 3 + 3.
  // Four descriptors again give a header of 162 bytes.
  std::string want = bytes_of({0x03, 0x7e, 0x0c, 0x0d, 4, 0, 0, 0, 0xa2, 0x00, 0x12, 0x00});
  want += std::string(20, '\0');
  auto descriptor = [](std::string name, char type, int width) {
    std::string d = name + std::string(11 - name.size(), '\0');
    d += type;
    d += std::string(4, '\0');
    d += static_cast<char>(width);
    d += std::string(15, '\0');
    return d;
  };
  want += descriptor("FIELD_NAME", 'C', 10) + descriptor("FIELD_TYPE", 'C', 1) +
          descriptor("FIELD_LEN", 'N', 3) + descriptor("FIELD_DEC", 'N', 3);
  want += bytes_of({0x0d, 0x00});
  // Each row is 18 bytes: a blank deletion byte, the name padded to 10, the type as stored, then
  // two numbers right-aligned in three places. The type keeps its lower case here; it is changed
  // when a table is made from the row.
  want += " RIVI      c999  0";
  want += " ALKU      c  4  0";
  want += " NUMERO    n  4  0";
  want += " LOH_KOMM  L  1  0";
  want += '\x1a';
  const std::string got = t.dir.read("temp_tmp.dbf");
  // 162 header bytes, 4 * 18 = 72 record bytes and the end byte make 235.
  EXPECT_EQ(got.size(), 235u);
  EXPECT_EQ(testing::hex(got), testing::hex(want));
}

TEST(TableFile, ClosedAfterAppendsHoldsHeaderRecordsAndEndByte) {
  TestEngine t;
  t.env->set_date({2000, 1, 2});
  make_line_table(t, "lines");
  for (int i = 0; i < 130; ++i) APPEND_BLANK(*t.db);  // more than two cache pages
  // APPEND_BLANK leaves the table on the record it added, so these stores go to record 130 and the
  // first record must stay blank, as checked at the end.
  store(*t.db, RIVI, "abc");
  store(*t.db, ALKU, "ABC");
  store(*t.db, NUMERO, 12);
  store(*t.db, LOH_KOMM, true);
  CLOSE_TABLE(*t.db);

  const std::string f = t.dir.read("lines.dbf");
  ASSERT_EQ(f.size(), 162u + 1009u * 130u + 1u);
  EXPECT_EQ(static_cast<unsigned char>(f[1]), 100);  // the year 2000
  // The count is four bytes, lowest first; 130 fits in the first of them.
  EXPECT_EQ(f.substr(4, 4), bytes_of({130, 0, 0, 0}));
  EXPECT_EQ(f.back(), '\x1a');
  const std::string last = f.substr(162 + 1009 * 129, 1009);
  // The pieces add up to one record: the deletion byte with "abc" and 996 blanks fill 1000 bytes,
  // then ALKU takes 4, NUMERO 4 right-aligned, and LOH_KOMM 1, giving 1009.
  const std::string want = " abc" + std::string(996, ' ') + "ABC " + "  12" + "T";
  EXPECT_EQ(last, want);
  EXPECT_EQ(f.substr(162, 1009), std::string(1009, ' '));
}

TEST(TableFile, FieldStoreAndReadRules) {
  TestEngine t;
  make_line_table(t, "lines");
  APPEND_BLANK(*t.db);
  Engine& db = *t.db;

  EXPECT_FALSE(logical(db, LOH_KOMM)) << "a fresh record's logical is blank and reads false";
  EXPECT_EQ(text(db, LOH_KOMM), " ");
  EXPECT_EQ(number(db, NUMERO), 0);

  struct NumberCase {
    long long value;
    const char* stored;
    long long reads;
    bool width_failure;
  };
  // NUMERO is four characters wide and the minus sign takes one of them. So 9999 fits, while 10000
  // and -1000 need five; these are stored as asterisks, which read back as 0.
  for (const NumberCase& c : {NumberCase{1, "   1", 1, false}, {9999, "9999", 9999, false},
                              {-12, " -12", -12, false}, {0, "   0", 0, false},
                              {10000, "****", 0, true}, {-1000, "****", 0, true}}) {
    t.report.seen.clear();
    // Set afresh for each case, because an answer that no failure used up would otherwise be
    // carried into the next one.
    t.report.answers = {Answer::Default};
    store(db, NUMERO, c.value);
    EXPECT_EQ(text(db, NUMERO), c.stored) << c.value;
    EXPECT_EQ(number(db, NUMERO), c.reads) << c.value;
    ASSERT_EQ(t.report.seen.size(), c.width_failure ? 1u : 0u) << c.value;
    if (c.width_failure) {
      const FailureRecord& f = t.report.seen[0];
      EXPECT_EQ(f.general_code, 34);
      EXPECT_EQ(f.subcode, 1021);
      EXPECT_EQ(f.description, "Data width error");
      EXPECT_EQ(f.operation, "NUMERO");
      EXPECT_FALSE(f.can_retry);
      EXPECT_TRUE(f.can_default);
    }
  }

  store(db, ALKU, "");
  EXPECT_EQ(text(db, ALKU), "    ");
  store(db, ALKU, "abcdef");
  EXPECT_EQ(text(db, ALKU), "abcd");
  // Text longer than its field is cut without a report, unlike a number that is too wide: 1001
  // characters become 999.
  store(db, RIVI, std::string(1001, 'x'));
  EXPECT_EQ(text(db, RIVI), std::string(999, 'x'));
  store(db, RIVI, "\t\xe4 high");
  // Tabs and high bytes are stored unchanged. The text has 7 bytes, so 992 blanks fill the field;
  // a shorter text also leaves nothing of the 999 x's stored before it.
  EXPECT_EQ(text(db, RIVI), "\t\xe4 high" + std::string(992, ' '));
  store(db, LOH_KOMM, true);
  EXPECT_EQ(text(db, LOH_KOMM), "T");
  EXPECT_TRUE(logical(db, LOH_KOMM));
  store(db, LOH_KOMM, false);
  EXPECT_EQ(text(db, LOH_KOMM), "F");

  // A value of another kind changes nothing and reports a data type error.
  t.report.seen.clear();
  t.report.answers = {Answer::Default, Answer::Default};
  store(db, ALKU, 5);
  store(db, NUMERO, "12");
  // Still the text from the earlier cut to four characters, so the refused number did not touch
  // the field.
  EXPECT_EQ(text(db, ALKU), "abcd");
  ASSERT_EQ(t.report.seen.size(), 2u);
  EXPECT_EQ(t.report.seen[0].general_code, 33);
  EXPECT_EQ(t.report.seen[0].subcode, 1020);
  EXPECT_EQ(t.report.seen[1].operation, "NUMERO");
}

TEST(TableFile, LogicalReadsTrueForTtYy) {
  TestEngine t;
  make_line_table(t, "lines");
  APPEND_BLANK(*t.db);
  for (char c : std::string("TtYyFfNn ?")) {
    store(*t.db, RIVI, "");
    // Writes the byte straight into the record, because store() puts just 'T' or 'F' there. The
    // offset is 1 + 999 + 4 + 4 = 1008, after the deletion byte and the three fields before
    // LOH_KOMM.
    t.db->current()->record_for_change()[1008] = c;
    EXPECT_EQ(logical(*t.db, LOH_KOMM), c == 'T' || c == 't' || c == 'Y' || c == 'y') << c;
  }
}

TEST(TableFile, StoresAndReadsAtTheEndPositionDoNothing) {
  TestEngine t;
  make_line_table(t, "lines");  // empty, at its end
  store(*t.db, RIVI, "x");
  // Far too wide for NUMERO, yet no width error is expected: at the end position the store is
  // dropped before the value matters.
  store(*t.db, NUMERO, 123456);
  EXPECT_EQ(text(*t.db, RIVI), std::string(999, ' '));
  EXPECT_EQ(number(*t.db, NUMERO), 0);
  EXPECT_FALSE(logical(*t.db, LOH_KOMM));
  EXPECT_TRUE(t.report.seen.empty());
  CLOSE_TABLE(*t.db);
  EXPECT_EQ(t.dir.read("lines.dbf").size(), 163u);
}

TEST(TableFile, OpenCountsWholeRecordsFromTheFileLength) {
  TestEngine t;
  make_line_table(t, "lines");
  for (int i = 1; i <= 5; ++i) {
    APPEND_BLANK(*t.db);
    store(*t.db, NUMERO, i);
  }
  CLOSE_TABLE(*t.db);
  // Two more whole records and part of a third after the last one; the
  // header still says 5.
  std::string f = t.dir.read("lines.dbf");
  // Removes the end byte so that the added records follow directly on record 5; leaving it would
  // shift each of them by one byte.
  f.pop_back();
  std::string extra(1009, ' ');
  // NUMERO starts at offset 1 + 999 + 4 = 1004 of the record.
  extra.replace(1004, 4, "   6");
  f += extra;
  extra.replace(1004, 4, "   7");
  f += extra;
  f += std::string(500, ' ');
  t.dir.write("lines.dbf", f);

  OPEN_TABLE(*t.db, "LINES");  // names match without regard to case
  TableFile* table = t.db->current();
  ASSERT_NE(table, nullptr);
  // The bytes after the header are 7 * 1009 + 500, and the 500 do not make a whole record, so the
  // count is 7 whatever the header says.
  EXPECT_EQ(table->record_count(), 7u);
  EXPECT_EQ(table->recno(), 1u);
  EXPECT_EQ(number(*t.db, NUMERO), 1);
  table->go_to(7);
  EXPECT_EQ(number(*t.db, NUMERO), 7);
  EXPECT_EQ(t.db->area_of_alias("lines"), 1);
}

TEST(TableFile, EditedTableKeepsItsHeaderAndEndByte) {
  TestEngine t;
  t.env->set_date({2025, 3, 4});
  make_line_table(t, "lines");
  APPEND_BLANK(*t.db);
  CLOSE_TABLE(*t.db);
  const std::string before = t.dir.read("lines.dbf");

  // The date moves on between the two closes, so a rewritten header would show: its bytes 1 to 3
  // would change from 125, 3, 4 to 126, 5, 6.
  t.env->set_date({2026, 5, 6});
  OPEN_TABLE(*t.db, "lines");
  store(*t.db, RIVI, "changed");
  CLOSE_TABLE(*t.db);
  const std::string after = t.dir.read("lines.dbf");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 4), before.substr(0, 4)) << "an edit does not rewrite the header";
  // Offset 163 is the start of RIVI in the first record: the 162-byte header and the deletion byte
  // come before it.
  EXPECT_EQ(after.substr(163, 7), "changed");
}

TEST(TableFile, OpeningIntoAnOccupiedAreaClosesItsTableFirst) {
  TestEngine t;
  make_line_table(t, "lines");
  APPEND_BLANK(*t.db);
  APPEND_BLANK(*t.db);
  // No CLOSE_TABLE comes before this. The file is read while the engine is still running, so its
  // header count and end byte can come just from the close that this open makes.
  OPEN_TABLE(*t.db, "conf_new");
  const std::string f = t.dir.read("lines.dbf");
  EXPECT_EQ(f.size(), 162u + 2 * 1009u + 1u);
  EXPECT_EQ(f[4], 2);
  EXPECT_EQ(f.back(), '\x1a');
}

TEST(WorkAreas, SelectAndCloseAll) {
  TestEngine t;
  CREATE_DB(*t.db);
  SELECT_AREA(*t.db, "2");
  EXPECT_EQ(t.db->current_area(), 2);
  EXPECT_EQ(t.db->current(), nullptr);
  OPEN_TABLE(*t.db, "conf_new");
  // An area can be given by number, with a blank in front, or by the name of the table open in it,
  // without regard to case. With a table open somewhere, CLOSE_ALL also goes back to area 1.
  SELECT_AREA(*t.db, " 1");
  OPEN_TABLE(*t.db, "conf_old");
  SELECT_AREA(*t.db, "CONF_NEW");
  EXPECT_EQ(t.db->current_area(), 2);
  CLOSE_ALL(*t.db);
  EXPECT_EQ(t.db->current_area(), 1);
  EXPECT_EQ(t.db->table(2), nullptr);
  SELECT_AREA(*t.db, "2");
  CLOSE_ALL(*t.db);
  EXPECT_EQ(t.db->current_area(), 2) << "with nothing open CLOSE_ALL changes nothing";
}

TEST(WorkAreas, WideCharacterFieldFromTheDecimalsOfAStructureRow) {
  TestEngine t;
  CREATE_TABLE(*t.db, "temp_tmp.dbf");
  APPEND_BLANK(*t.db);
  store(*t.db, FIELD_NAME, "  wide");
  store(*t.db, FIELD_TYPE, "c");
  // For a character field the decimals are the high byte of the width: 3 * 256 + 231 = 999. The
  // new table then holds that width with decimals of 0, and the file splits it again at offsets 48
  // and 49, which are 32 + 16 and 32 + 17.
  store(*t.db, FIELD_LEN, 231);
  store(*t.db, FIELD_DEC, 3);
  CREATE_TABLE(*t.db, "wide", "temp_tmp");
  ASSERT_NE(t.db->current(), nullptr);
  const FieldDesc& f = t.db->current()->fields().at(0);
  EXPECT_EQ(f.name, "WIDE");
  EXPECT_EQ(f.width, 999);
  EXPECT_EQ(f.decimals, 0);
  CLOSE_TABLE(*t.db);
  const std::string file = t.dir.read("wide.dbf");
  EXPECT_EQ(static_cast<unsigned char>(file[48]), 0xe7);
  EXPECT_EQ(static_cast<unsigned char>(file[49]), 0x03);
}

// --- failures ------------------------------------------------------------------

TEST(TableFailures, CreateErrorRetriedThenGivenUp) {
  TestEngine t;
  CREATE_DB(*t.db);
  // The failure is persistent, so the retried creation fails as well and a second report follows,
  // which Default answers by giving up.
  t.env->fail(platform::Call::CreateExclusive, EACCES, 1, /*persistent=*/true);
  t.report.answers = {Answer::Retry, Answer::Default};
  EXPECT_FALSE(CREATE_TABLE(*t.db, "conf_sor", "conf_old"));
  ASSERT_EQ(t.report.seen.size(), 2u);
  const FailureRecord& f = t.report.seen[0];
  EXPECT_EQ(f.general_code, 20);
  EXPECT_EQ(f.subsystem, "TABLE");
  EXPECT_EQ(f.subcode, 1004);
  EXPECT_EQ(f.description, "Create error");
  EXPECT_EQ(f.file_name, "conf_sor.dbf");
  // Reports carry DOS error numbers, not errno values: EACCES becomes 5. The other tests here show
  // ENOSPC as 39, ENOENT as 2, and EIO as 30 on a read and 29 on a write.
  EXPECT_EQ(f.os_code, 5);
  EXPECT_TRUE(f.can_retry && f.can_default);
  EXPECT_EQ(t.db->current(), nullptr) << "the work area stays empty";
}

TEST(TableFailures, CreateSucceedsOnRetry) {
  TestEngine t;
  t.env->fail(platform::Call::CreateExclusive, ENOSPC);
  t.report.answers = {Answer::Retry};
  EXPECT_TRUE(CREATE_TABLE(*t.db, "temp_tmp.dbf"));
  EXPECT_EQ(t.report.seen.at(0).os_code, 39);
}

TEST(TableFailures, OpenErrorsAndWhatDefaultLeaves) {
  struct Case {
    const char* what;
    std::string file;  // contents of t.dbf; "" = missing
    int general;
    int subcode;
    int os_code;
    bool retry;
  };
  std::string good;
  {
    TestEngine t;
    CREATE_DB(*t.db);
    good = t.dir.read("conf_old.dbf");
  }
  std::string bad_version = good;
  bad_version[0] = 0x30;
  std::string bad_type = good;
  // The type byte of the first descriptor: 32 bytes of file header, then offset 11 in the
  // descriptor. This is the one case below that cannot be retried.
  bad_type[32 + 11] = 'M';
  // The fourth descriptor covers bytes 128 to 159, so cutting at 140 leaves it unfinished and the
  // 0x0d after it is gone.
  std::string no_header_end = good.substr(0, 140);
  const Case cases[] = {
      {"missing", "", 21, 1001, 2, true},
      {"short header", good.substr(0, 20), 23, 1010, 0, true},
      {"version", bad_version, 32, 1012, 0, true},
      {"field type", bad_type, 32, 1012, 0, false},
      {"descriptors cut short", no_header_end, 32, 1012, 0, true},
  };
  for (const Case& c : cases) {
    TestEngine t;
    if (!c.file.empty()) t.dir.write("t.dbf", c.file);
    t.report.answers = {Answer::Default};
    EXPECT_FALSE(OPEN_TABLE(*t.db, "t")) << c.what;
    ASSERT_EQ(t.report.seen.size(), 1u) << c.what;
    const FailureRecord& f = t.report.seen[0];
    EXPECT_EQ(f.general_code, c.general) << c.what;
    EXPECT_EQ(f.subcode, c.subcode) << c.what;
    EXPECT_EQ(f.os_code, c.os_code) << c.what;
    EXPECT_EQ(f.file_name, "t.dbf") << c.what;
    EXPECT_EQ(f.can_retry, c.retry) << c.what;
    EXPECT_TRUE(f.can_default) << c.what;
    EXPECT_EQ(t.db->current(), nullptr) << c.what;

    // The next table command in that area finds no table: Quit is all it offers.
    t.report.seen.clear();
    // The one prepared answer was used up by the failed open, so this report meets none and the
    // run ends.
    EXPECT_THROW(APPEND_BLANK(*t.db), RunEnded) << c.what;
    ASSERT_EQ(t.report.seen.size(), 1u);
    EXPECT_EQ(t.report.seen[0].general_code, 35);
    EXPECT_EQ(t.report.seen[0].subcode, 2001);
    EXPECT_EQ(t.report.seen[0].description, "Workarea not in use");
    EXPECT_FALSE(t.report.seen[0].can_retry || t.report.seen[0].can_default);
  }
}

TEST(TableFailures, OpenRetriedUntilTheFileIsThere) {
  TestEngine t;
  t.report.answers = {Answer::Retry};
  // Set before CREATE_DB, so it strikes whichever exclusive open comes first. One Retry has to be
  // enough for both the creation and the later open.
  t.env->fail(platform::Call::OpenExclusive, ENOENT);
  CREATE_DB(*t.db);
  EXPECT_TRUE(OPEN_TABLE(*t.db, "conf_old"));
  EXPECT_EQ(t.report.seen.size(), 1u);
}

TEST(TableFailures, StructureTableThatCannotBeOpened) {
  TestEngine t;
  t.report.answers = {Answer::Default};
  // Giving up on the structure table leaves no table in the area, and the creation then needs one.
  // That gives a second report, which offers just Quit, and the run ends before conf_old.dbf is
  // made.
  EXPECT_THROW(CREATE_TABLE(*t.db, "conf_old", "missing.dbf"), RunEnded);
  ASSERT_EQ(t.report.seen.size(), 2u);
  EXPECT_EQ(t.report.seen[0].general_code, 21);
  EXPECT_EQ(t.report.seen[1].general_code, 35);
  EXPECT_FALSE(t.dir.exists("conf_old.dbf"));
}

TEST(TableFailures, ShortWriteAtCloseIsAWriteError) {
  TestEngine t;
  CREATE_DB(*t.db);
  OPEN_TABLE(*t.db, "conf_old");
  APPEND_BLANK(*t.db);
  t.env->short_writes(100);
  EXPECT_THROW(CLOSE_TABLE(*t.db), RunEnded);
  ASSERT_EQ(t.report.seen.size(), 1u);
  const FailureRecord& f = t.report.seen[0];
  EXPECT_EQ(f.general_code, 24);
  EXPECT_EQ(f.subcode, 1011);
  EXPECT_EQ(f.description, "Write error");
  EXPECT_EQ(f.file_name, "conf_old.dbf");
  EXPECT_FALSE(f.can_retry || f.can_default);
  EXPECT_EQ(t.db->current(), nullptr) << "the table is closed even so";
}

TEST(TableFailures, DiskFullWhileAppendingIsReportedWithItsDosNumber) {
  TestEngine t;
  CREATE_DB(*t.db);
  OPEN_TABLE(*t.db, "conf_old");
  for (int i = 0; i < 200; ++i) APPEND_BLANK(*t.db);
  // 200 records are over 200,000 bytes, far more than the 5000 still allowed, so the writes at
  // close must hit the limit.
  t.env->disk_full_after(5000);
  EXPECT_THROW(CLOSE_TABLE(*t.db), RunEnded);
  ASSERT_FALSE(t.report.seen.empty());
  EXPECT_EQ(t.report.seen[0].os_code, 39);
}

// A page of records that cannot be read: reported. Retry reads it again;
// Default leaves its records blank in memory, so the table is incomplete
// and so is the run, and the file as closed says so to the next reader.
TEST(TableFailures, PageThatCannotBeReadIsReportedAndDefaultMakesTheTableIncomplete) {
  // Both answers go through the same steps, so the two outcomes differ in nothing but the answer
  // given.
  for (Answer answer : {Answer::Retry, Answer::Default}) {
    SCOPED_TRACE(answer == Answer::Retry ? "Retry" : "Default");
    TestEngine t;
    CREATE_DB(*t.db);
    ASSERT_TRUE(OPEN_TABLE(*t.db, "conf_new"));
    APPEND_BLANK(*t.db);
    store(*t.db, RIVI, "COLS = 80");
    CLOSE_TABLE(*t.db);
    // The open reads the header and the descriptors, then the first page
    // (when the records are not kept from the close).
    t.db->written().take_records("conf_new.dbf");
    t.env->fail(platform::Call::Read, EIO, 3);
    t.report.answers = {answer};
    ASSERT_TRUE(OPEN_TABLE(*t.db, "CONF_NEW"));
    ASSERT_EQ(t.report.seen.size(), 1u);
    const FailureRecord& f = t.report.seen[0];
    EXPECT_EQ(f.general_code, 23);
    EXPECT_EQ(f.subsystem, "TABLE");
    EXPECT_EQ(f.subcode, 1010);
    EXPECT_EQ(f.file_name, "CONF_NEW.dbf");  // found as "conf_new.dbf" was written
    EXPECT_EQ(f.os_code, 30);
    EXPECT_TRUE(f.can_retry && f.can_default);
    const bool given_up = answer == Answer::Default;
    EXPECT_EQ(text(*t.db, RIVI).substr(0, 9), given_up ? "         " : "COLS = 80");
    EXPECT_EQ(t.db->current()->incomplete(), given_up);
    EXPECT_EQ(t.db->complete(), !given_up);

    CLOSE_TABLE(*t.db);
    EXPECT_EQ(t.db->written().complete("conf_new.dbf"), !given_up);
    ASSERT_TRUE(OPEN_TABLE(*t.db, "conf_new"));
    EXPECT_EQ(t.db->current()->incomplete(), given_up) << "opened again, still incomplete";
    EXPECT_EQ(t.report.seen.size(), 1u) << "and nothing more is said of it";
  }
}

// Closing commits the table to the disk and cuts it to its length; either
// failing is a write failure (only Quit), no longer passed over.
TEST(TableFailures, FailedCommitOrCutIsAWriteError) {
  for (platform::Call call : {platform::Call::Sync, platform::Call::Truncate}) {
    SCOPED_TRACE(static_cast<int>(call));
    TestEngine t;
    CREATE_DB(*t.db);
    OPEN_TABLE(*t.db, "conf_old");
    APPEND_BLANK(*t.db);
    if (call == platform::Call::Sync) {
      // The commit at close.
      t.env->fail(call, EIO);
      EXPECT_THROW(CLOSE_TABLE(*t.db), RunEnded);
    } else {
      // A file that already has its length is not cut; a pack's is.
      APPEND_BLANK(*t.db);
      CLOSE_TABLE(*t.db);
      OPEN_TABLE(*t.db, "conf_old");
      MARK_DELETED(*t.db);
      t.env->fail(call, EIO);
      EXPECT_THROW(PACK(*t.db), RunEnded);
      // PACK ended the run with the table still open, so it is closed here as after a quit. The
      // single report expected below shows that this close adds none of its own.
      t.db->close_all_after_quit();
    }
    ASSERT_EQ(t.report.seen.size(), 1u);
    const FailureRecord& f = t.report.seen[0];
    EXPECT_EQ(f.general_code, 24);
    EXPECT_EQ(f.subsystem, "TABLE");
    EXPECT_EQ(f.subcode, 1011);
    EXPECT_EQ(f.file_name, "conf_old.dbf");
    EXPECT_EQ(f.os_code, 29);
    EXPECT_FALSE(f.can_retry || f.can_default);
    EXPECT_FALSE(t.db->written().complete("conf_old.dbf"));
  }
}

TEST(TableFailures, QuitClosesOpenTablesCompletely) {
  TestEngine t;
  CREATE_DB(*t.db);
  OPEN_TABLE(*t.db, "conf_old");
  APPEND_BLANK(*t.db);
  store(*t.db, RIVI, "kept");
  SELECT_AREA(*t.db, "2");
  // The failure happens in area 2 while the unsaved record is in area 1, so close_all_after_quit()
  // has to reach areas other than the current one.
  EXPECT_THROW(APPEND_BLANK(*t.db), RunEnded);  // no table in area 2: Quit
  t.db->close_all_after_quit();
  const std::string f = t.dir.read("conf_old.dbf");
  EXPECT_EQ(f.size(), 162u + 1009u + 1u);
  EXPECT_EQ(f[4], 1);
  EXPECT_EQ(f.substr(163, 4), "kept");
  EXPECT_TRUE(t.dir.exists("conf_new.dbf")) << "work files are kept";
}

}  // namespace
}  // namespace confmerge
