// The lineage of the run's data: a work file counts only as this run wrote
// it completely, incompleteness passes from a table to what is built from
// it, and an output built from incomplete data is left as it was: never
// replaced by blank lines, a missing section or a stale file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/create_db.h"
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

using platform::Call;
using testing::TestEngine;
using Names = std::vector<std::string>;

// A line table `name` holding `lines`, closed complete by this run.
void make_lines(Engine& db, const std::string& name, const std::vector<std::string>& lines) {
  const int area = db.current_area();
  db.close(area);
  db.put(area, TableFile::create(db, name + ".dbf", line_table_fields()));
  db.set_alias(area, alias_of(name));
  for (const std::string& line : lines) {
    APPEND_BLANK(db);
    store(db, RIVI, line);
    store(db, ALKU, line.substr(0, 4));
  }
  CLOSE_TABLE(db);
}

bool opened_incomplete(Engine& db, const std::string& name) {
  EXPECT_TRUE(OPEN_TABLE(db, name));
  const bool incomplete = db.current() != nullptr && db.current()->incomplete();
  CLOSE_TABLE(db);
  return incomplete;
}

// Each way a table comes to miss data, and a table built from it: the
// flag travels, silently (the cause was reported when it happened), and the
// run is not a complete success.
TEST(TableLineage, IncompletenessTravelsToWhatIsBuiltFromATable) {
  struct Case {
    const char* what;
    std::function<void(TestEngine&)> make;  // leaves "result.dbf" closed
    bool incomplete;
  };
  const Case cases[] = {
      {"sorted from a complete table", [](TestEngine& t) {
         make_lines(*t.db, "src", {"b", "a"});
         OPEN_TABLE(*t.db, "src");
         SORT_TO(*t.db, "result", "rivi");
       }, false},
      {"left by an earlier run", [](TestEngine& t) {
         TestEngine earlier;
         make_lines(*earlier.db, "result", {"a"});
         t.dir.write("result.dbf", earlier.dir.read("result.dbf"));
       }, true},
      {"sorted from one left by an earlier run", [](TestEngine& t) {
         TestEngine earlier;
         make_lines(*earlier.db, "src", {"a"});
         t.dir.write("src.dbf", earlier.dir.read("src.dbf"));
         OPEN_TABLE(*t.db, "SRC");
         SORT_TO(*t.db, "result", "rivi");
       }, true},
      {"sorted from one with a page given up", [](TestEngine& t) {
         make_lines(*t.db, "src", {"a"});
         // Its records not kept from the close: the open reads the page.
         t.db->written().take_records("src.dbf");
         t.env->fail(Call::Read, EIO, 3);  // header, descriptors, then the page
         t.report.answers = {Answer::Default};
         OPEN_TABLE(*t.db, "src");
         SORT_TO(*t.db, "result", "rivi");
       }, true},
      {"updated from one with a page given up", [](TestEngine& t) {
         make_lines(*t.db, "result", {"a"});
         make_lines(*t.db, "src", {"a"});
         OPEN_TABLE(*t.db, "result");
         SELECT_AREA(*t.db, "2");
         t.db->written().take_records("src.dbf");
         t.env->fail(Call::Read, EIO, 3);
         t.report.answers = {Answer::Default};
         OPEN_TABLE(*t.db, "src");
         SELECT_AREA(*t.db, "1");
         UPDATE_FROM(*t.db, "src", [&] { return text(*t.db, ALKU); },
                     [&] { store(*t.db, RIVI, text(*t.db, "src", RIVI)); });
         CLOSE_ALL(*t.db);
       }, true},
      {"laid out from a structure left by an earlier run", [](TestEngine& t) {
         TestEngine earlier;
         CREATE_TABLE(*earlier.db, "temp_tmp.dbf");
         for (auto [n, ty, w] : {std::tuple{"RIVI", "c", 999}, {"ALKU", "c", 4}}) {
           APPEND_BLANK(*earlier.db);
           store(*earlier.db, FIELD_NAME, n);
           store(*earlier.db, FIELD_TYPE, ty);
           store(*earlier.db, FIELD_LEN, w);
         }
         CLOSE_ALL(*earlier.db);
         t.dir.write("temp_tmp.dbf", earlier.dir.read("temp_tmp.dbf"));
         CREATE_TABLE(*t.db, "result", "temp_tmp.dbf");
         CLOSE_TABLE(*t.db);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t;
    c.make(t);
    EXPECT_EQ(t.db->written().complete("RESULT.DBF"), !c.incomplete);
    EXPECT_EQ(opened_incomplete(*t.db, "result"), c.incomplete);
    EXPECT_EQ(t.db->complete(), !c.incomplete);
    // Only the read errors the case injected were said; the rest is silent.
    for (const FailureRecord& f : t.report.seen) EXPECT_EQ(f.general_code, 23);
  }
}

// Giving up the creation of a table leaves some output unbuilt.
TEST(TableLineage, TableCreationGivenUpMakesTheRunIncomplete) {
  TestEngine t;
  make_lines(*t.db, "src", {"a"});
  OPEN_TABLE(*t.db, "src");
  EXPECT_TRUE(t.db->complete());
  t.env->fail(Call::CreateExclusive, ENOSPC);
  t.report.answers = {Answer::Default};
  SORT_TO(*t.db, "sorted", "rivi");
  EXPECT_FALSE(t.db->complete());
  EXPECT_FALSE(t.dir.exists("sorted.dbf"));
}

// --- outputs -------------------------------------------------------------------

std::string config_lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "SET" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  return s;
}

// The pieces of a run that make an output, each with the fault the issue
// found injected or not. Undisturbed, the output is replaced by the result
// and the run is complete; with the fault answered Default, the output
// stays byte for byte as it was, the run says which output it kept, and
// only the fault itself was reported.
struct OutputCase {
  const char* what;
  std::function<void(TestEngine&, bool fault)> run;
  std::string output;            // the output file concerned
  std::string result;            // its bytes after an undisturbed run
  std::vector<int> reported;     // general codes shown when faulted
};

TEST(OutputLineage, OutputFromIncompleteDataIsLeftAsItWas) {
  const std::string config = config_lines(35);
  // The undisturbed result: the lines in byte order.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < config.size();) {
    const std::size_t end = config.find("\r\n", at);
    lines.push_back(config.substr(at, end + 2 - at));
    at = end + 2;
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted_config;
  for (const std::string& l : lines) sorted_config += l;
  ASSERT_NE(sorted_config, config);
  const OutputCase cases[] = {
      // Default on a table page's read error once wrote CONFIG.TXT as 35
      // blank lines.
      {"page of the new configuration given up",
       [&](TestEngine& t, bool fault) {
         Engine& db = *t.db;
         CREATE_DB(db);
         OPEN_TABLE(db, "conf_new");
         APPEND_FROM_SDF(db, "config.TXT");
         CLOSE_TABLE(db);
         if (fault) {
           db.written().take_records("conf_new.dbf");  // so the open reads the page
           t.env->fail(Call::Read, EIO, 3);
           t.report.answers = {Answer::Default};
         }
         OPEN_TABLE(db, "conf_new");
         SORT_TO(db, "conf_num", "rivi");
         OPEN_TABLE(db, "conf_num");
         COPY_TO_DELIMITED(db, "CONFIG.TMP", {"rivi"});
         RUN_COMMAND(db, "copy CONFIG.TMP /A CONFIG.TXT /B");
       },
       "CONFIG.TXT", sorted_config, {23}},
      // Default on creating a section file once dropped the script's first
      // section, @echo off included; a stale section file of that name is
      // not taken either.
      {"section file not created",
       [](TestEngine& t, bool fault) {
         Engine& db = *t.db;
         t.dir.write("1NW_echo.tmp", "@echo off\r\n\x1a");
         make_lines(db, "auto_new", {"@echo off", "SET PATH=C:\\DOS"});
         OPEN_TABLE(db, "auto_new");
         if (fault) {
           t.env->fail(Call::CreateExclusive, EACCES);
           t.report.answers = {Answer::Default};
         }
         COPY_TO_DELIMITED(db, "1NW_echo.tmp", {"rivi"},
                           [&] { return text(db, ALKU) == "@ech"; });
         COPY_TO_DELIMITED(db, "3NW_path.tmp", {"rivi"},
                           [&] { return text(db, ALKU) == "SET "; });
         CLOSE_ALL(db);
         auto STR_1NW_ECHO = READ_FILE(db, "1NW_echo.tmp");
         auto STR_3NW_PATH = READ_FILE(db, "3NW_path.tmp");
         auto STR_AUTOEXEC = STR_1NW_ECHO + STR_3NW_PATH;
         WRITE_FILE(db, "autoexec.tmp", STR_AUTOEXEC);
         RUN_COMMAND(db, "copy autoexec.tmp /A AUTOEXEC.TXT /B");
       },
       "AUTOEXEC.TXT", "@echo off\r\nSET PATH=C:\\DOS\r\n", {20}},
      // A failed erase of CONFIG.TMP, then Default on creating it again, once
      // copied the first output's temporary file into CONFIG_C.TXT.
      {"stale CONFIG.TMP not erased, not created again",
       [](TestEngine& t, bool fault) {
         Engine& db = *t.db;
         make_lines(db, "conf_num", {"# comment", "COLS = 80"});
         OPEN_TABLE(db, "conf_num");
         COPY_TO_DELIMITED(db, "CONFIG.TMP", {"rivi"});
         RUN_COMMAND(db, "copy CONFIG.TMP /A CONFIG.TXT /B");
         if (fault) {
           t.env->fail(Call::Erase, EIO);
           t.env->fail(Call::CreateExclusive, EACCES);
           t.report.answers = {Answer::Default};
         }
         ERASE_FILE(db, "CONFIG.TMP");
         COPY_TO_DELIMITED(db, "CONFIG.TMP", {"rivi"}, [&] { return text(db, ALKU) == "COLS"; });
         RUN_COMMAND(db, "copy CONFIG.TMP /A CONFIG_C.TXT /B");
       },
       "CONFIG_C.TXT", "COLS = 80\r\n", {20}},
      // The same stale file, made read-only: it can neither be erased nor
      // created over ("Create error", DOS error 5).
      {"read-only CONFIG.TMP left by an earlier run",
       [](TestEngine& t, bool fault) {
         Engine& db = *t.db;
         make_lines(db, "conf_con", {"COLS = 80"});
         if (fault) {
           t.dir.write("CONFIG.TMP", "stale\r\n\x1a");
           ASSERT_EQ(::chmod(t.dir.file("CONFIG.TMP").c_str(), 0444), 0);
           t.report.answers = {Answer::Default};
         }
         EXPECT_EQ(ERASE_FILE(db, "CONFIG.TMP"), -1);  // missing, or read-only
         OPEN_TABLE(db, "conf_con");
         COPY_TO_DELIMITED(db, "CONFIG.TMP", {"rivi"});
         RUN_COMMAND(db, "copy CONFIG.TMP /A CONFIG_C.TXT /B");
       },
       "CONFIG_C.TXT", "COLS = 80\r\n", {20}},
  };
  const std::string before = "what the user had\r\n";
  for (const OutputCase& c : cases) {
    for (bool fault : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (fault ? ", faulted" : ", undisturbed"));
      TestEngine t;
      t.dir.write("CONFIG.TXT", config);  // the new configuration, an input
      if (c.output != "CONFIG.TXT") t.dir.write(c.output, before);
      c.run(t, fault);
      std::vector<int> reported;
      for (const FailureRecord& f : t.report.seen) reported.push_back(f.general_code);
      if (!fault) {
        EXPECT_EQ(t.dir.read(c.output), c.result);
        EXPECT_TRUE(t.db->complete());
        EXPECT_TRUE(t.db->kept_outputs().empty());
        EXPECT_TRUE(reported.empty());
      } else {
        EXPECT_EQ(t.dir.read(c.output), c.output == "CONFIG.TXT" ? config : before);
        EXPECT_FALSE(t.db->complete());
        EXPECT_EQ(t.db->kept_outputs(), Names{c.output});
        EXPECT_EQ(reported, c.reported);
      }
    }
  }
}

}  // namespace
}  // namespace confmerge
