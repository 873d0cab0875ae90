// The configuration merge end to end: the built program run in a folder
// holding CONFIG.BAK and CONFIG.TXT, its outputs compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e_merge_support.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

using Names = std::vector<std::string>;

// The inputs are copied into a scratch folder because the run rewrites CONFIG.TXT in place; run
// inside the fixture folder, it would overwrite its own input for the next run.
TEST(ConfigMergeEndToEnd, WorkedExample) {
  ScratchDir dir;
  copy_folder(source_path("tests/fixtures/config_worked/in"), dir.path());
  // Kept from before the run, so the check further down compares CONFIG.BAK with what the program
  // was given.
  const std::string old_config = dir.read("CONFIG.BAK");

  RunResult r = run_program(dir.path());

  EXPECT_EQ(r.status, 0);
  // A run that meets no failure shows nothing on either stream.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("CONFIG.TXT"),
            read_source("tests/fixtures/config_worked/expected/CONFIG.TXT"));
  EXPECT_EQ(dir.read("CONFIG_C.TXT"),
            read_source("tests/fixtures/config_worked/expected/CONFIG_C.TXT"));
  EXPECT_EQ(dir.read("CONFIG.BAK"), old_config);
  // Equality on the whole listing also catches a work file left behind. It depends on order: '.'
  // sorts before '_', so CONFIG.TXT comes before CONFIG_C.TXT.
  EXPECT_EQ(dir.list(), (Names{"CONFIG.BAK", "CONFIG.TXT", "CONFIG_C.TXT"}));
}

// One row of the table: the two inputs and the two outputs they must give. The strings hold exact
// file bytes, line ends included, so a row can describe a bare line feed or a missing last line
// end.
struct ConfigCase {
  // Becomes part of the test's name, so it must be unique in the table and made of characters
  // googletest accepts there.
  const char* name;
  std::string old_config;  // CONFIG.BAK
  std::string new_config;  // CONFIG.TXT
  // Keeps the lines and order of new_config, with values taken over from old_config; a setting
  // found only in the old file does not appear.
  std::string merged;      // CONFIG.TXT afterwards
  // The setting lines of the merged file, ordered by setting name and not by the line's text: in
  // CommentRewriting "rem LINS = 30" comes after "FONT = B", since L follows F. Plain remarks such
  // as "rem note" and lines inside "#[ ... ]#" blocks are left out.
  std::string coded;       // CONFIG_C.TXT
};

// 8 + 1100 = 1108 characters, past the 999 that the outputs keep, so 991 of the 'a's survive. This
// string and the two below are built at start-up in the order they are defined, and must stay
// above kCases, which reads them.
const std::string kLongTitle = "TITLE = " + std::string(1100, 'a');
// The 1008th character lands in LOH_KOMM: 'T' marks the line as a block line.
const std::string kLongMarked = "COLS = 80" + std::string(998, 'x') + "T" + "zz";
// Exactly 999 characters; the "rem " rewriting pushes its last two out.
const std::string kFullOldComment = "# LINS = " + std::string(990, 'y');

// Each row isolates one rule. In CommentRewriting the old "# COLS = 100" turns the new "COLS = 80"
// into "rem COLS = 100", while "##XMEM = 16" does not count as a setting and "XMEM = 4" stays.
// With duplicates, the last old line supplies the value and the first new line receives it: LPT1
// becomes B, and of COLS 80 and 90 only the 80 changes. The old SYSICONS values OFF and on arrive
// as 0 and 2, and an active SHELL4DOS arrives under the name SHEL4DOS.
const ConfigCase kCases[] = {
    {"CommentRewriting",
     crlf({"# COLS = 100", "#LINS = 30", "##XMEM = 16", "# #FONT = A", "rem #SCALE = 2", "#",
           "REM #MOUSE = N"}),
     crlf({"COLS = 80", "LINS = 25", "XMEM = 4", "FONT = B", "SCALE = 1", "rem MOUSE = Y",
           "# KEYDELAY = 5"}),
     crlf({"rem COLS = 100", "rem LINS = 30", "XMEM = 4", "FONT = B", "SCALE = 1", "rem MOUSE = Y",
           "# KEYDELAY = 5"}),
     crlf({"rem COLS = 100", "FONT = B", "rem LINS = 30", "rem MOUSE = Y", "SCALE = 1",
           "XMEM = 4"})},
    {"ActiveAndCommentedBothWays", crlf({"XMEM = 16", "rem LINS = 30"}),
     crlf({"LINS = 25", "rem XMEM = 4"}), crlf({"rem LINS = 30", "XMEM = 16"}),
     crlf({"rem LINS = 30", "XMEM = 16"})},
    {"OldActiveBeatsOldComment", crlf({"rem COLS = 1", "COLS = 100"}), crlf({"rem COLS = 80"}),
     crlf({"COLS = 100"}), crlf({"COLS = 100"})},
    {"LaterOldLineWins", crlf({"LPT1 = A", "LPT1 = B"}), crlf({"LPT1 = C"}), crlf({"LPT1 = B"}),
     crlf({"LPT1 = B"})},
    {"FirstNewLineReplaced", crlf({"COLS = 100"}), crlf({"COLS = 80", "COLS = 90"}),
     crlf({"COLS = 100", "COLS = 90"}), crlf({"COLS = 100", "COLS = 90"})},
    {"SettingOnlyInOldDropped", crlf({"SCALE = 2", "COLS = 100"}), crlf({"COLS = 80"}),
     crlf({"COLS = 100"}), crlf({"COLS = 100"})},
    {"CodesAsWritten", crlf({"rem cols = 80", "REM   LINS=40", "remXMEM=8"}),
     crlf({"COLS = 25", "REM   LINS=30", "remXMEM=2", "rem cols = 99"}),
     crlf({"COLS = 25", "REM   LINS=40", "remXMEM=8", "rem cols = 99"}),
     crlf({"REM   LINS=40", "COLS = 25", "remXMEM=8"})},
    {"SysiconsOffShellOff", crlf({"SYSICONS = OFF", "SHELL4DOS = OFF"}),
     crlf({"SYSICONS = 1", "SHEL4DOS = ON"}), crlf({"SYSICONS = 0", "SHEL4DOS = OFF"}),
     crlf({"SHEL4DOS = OFF", "SYSICONS = 0"})},
    {"SysiconsOnCommentedShellDropped", crlf({"sysicons=on", "rem SHELL4DOS = ON"}),
     crlf({"SYSICONS = 1", "SHEL4DOS = OFF"}), crlf({"SYSICONS = 2", "SHEL4DOS = OFF"}),
     crlf({"SHEL4DOS = OFF", "SYSICONS = 2"})},
    {"ShellOnReplacesCommentedShel", crlf({"Shell4Dos=On"}), crlf({"rem SHEL4DOS = OFF"}),
     crlf({"SHEL4DOS = ON"}), crlf({"SHEL4DOS = ON"})},
    {"ClosedBlocks", crlf({"#[ experiments", "COLS = 132", "]#", "LINS = 40"}),
     crlf({"COLS = 80", "#[ setup block", "LINS = 25", "]#", "XMEM = 4"}),
     crlf({"COLS = 80", "#[ setup block", "LINS = 25", "]#", "XMEM = 4"}),
     crlf({"COLS = 80", "XMEM = 4"})},
    {"UnclosedBlocks", crlf({"COLS = 100", "#[", "LINS = 50", "XMEM = 16"}),
     crlf({"COLS = 80", "LINS = 25", "#[ open", "XMEM = 4"}),
     crlf({"COLS = 100", "LINS = 25", "#[ open", "XMEM = 4"}), crlf({"COLS = 100", "LINS = 25"})},
    {"StrayCloseAndOneLineBlock", crlf({"XMEM = 16 ]#", "#[ COLS = 1 ]#", "COLS = 100"}),
     crlf({"XMEM = 4", "COLS = 80 ]#", "#[ LINS = 1 ]#", "LINS = 25"}),
     crlf({"XMEM = 4", "COLS = 80 ]#", "#[ LINS = 1 ]#", "LINS = 25"}),
     crlf({"LINS = 25", "XMEM = 4"})},
    {"LinesLongerThanTheField", crlf({"COLS = 100", kFullOldComment}),
     crlf({kLongTitle, kLongMarked, "LINS = 25"}),
     crlf({kLongTitle.substr(0, 999), kLongMarked.substr(0, 999),
           "rem LINS = " + std::string(988, 'y')}),
     crlf({"rem LINS = " + std::string(988, 'y'), kLongTitle.substr(0, 999)})},
    {"LineEndsAndTrailingBlanks", crlf({"COLS = 100"}), "COLS = 80\r\nXMEM = 4   \nLINS = 25",
     crlf({"COLS = 100", "XMEM = 4", "LINS = 25"}), crlf({"COLS = 100", "LINS = 25", "XMEM = 4"})},
    {"TabsAndHighBytes", crlf({"TITLE = Caf\xe9 \xe4\xf6", "\tLINS = 40", "\t\t\t\t"}),
     crlf({"TITLE = x", "LINS = 25", "\tLINS = 30", "\t\t\t\t", "f\xe4nt = 1"}),
     crlf({"TITLE = Caf\xe9 \xe4\xf6", "LINS = 25", "\tLINS = 40", "\t\t\t\t", "f\xe4nt = 1"}),
     crlf({"\tLINS = 40", "f\xe4nt = 1", "LINS = 25", "TITLE = Caf\xe9 \xe4\xf6"})},
    {"EmptyOldFile", "", crlf({"COLS = 80   ", "rem note", ""}),
     crlf({"COLS = 80", "rem note", ""}), crlf({"COLS = 80"})},
};

// Failures name the case rather than dump its bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.name;
}

// Holds no state: each case makes its own scratch folder, so cases can run alone or in any order.
class ConfigMergeCase : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigMergeCase, Outputs) {
  const ConfigCase& c = GetParam();
  ScratchDir dir;
  lay_out(dir, {{"CONFIG.BAK", c.old_config}, {"CONFIG.TXT", c.new_config}});

  RunResult r = run_program(dir.path());

  // The program's error text is added to the failure, since a run that stopped early also fails
  // the checks below.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("CONFIG.TXT"), c.merged);
  EXPECT_EQ(dir.read("CONFIG_C.TXT"), c.coded);
  EXPECT_EQ(dir.read("CONFIG.BAK"), c.old_config);
  EXPECT_EQ(dir.list(), (Names{"CONFIG.BAK", "CONFIG.TXT", "CONFIG_C.TXT"}));
}

// The lambda names each test after its row, as in Cases/ConfigMergeCase.Outputs/ClosedBlocks;
// without it googletest would number them, and inserting a row would rename the later ones.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigMergeCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Inputs that cannot be read, and a run that ends half way ---

const std::string kNewConfig = crlf({"rem Generated", "COLS = 80   ", "rem LINS = 25"});

TEST(ConfigMergeFailures, MissingOldFileAnsweredQuit) {
  ScratchDir dir;
  lay_out(dir, {{"CONFIG.TXT", kNewConfig}});

  RunResult r = run_program(dir.path());  // input ends at once: Quit

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Held apart because it appears twice in the error output: once above the prompt, and again at
  // the head of the trace with the DOS error on the same line.
  const std::string message = "Error TEXTIN/1001  Open error: config.bak";
  const std::string trace = "\n" + message +
                            " (DOS Error 2)\nCalled from APPEND_FROM_SDF(0)  "
                            "\nCalled from FIXUP_CONF(2)  \nCalled from MAIN(2)  ";
  // Full equality, so the two blanks after each "Called from" entry and the missing final line
  // break are part of what is checked.
  EXPECT_EQ(r.err, message + "\n(DOS Error 2) (Quit, Retry, Default) " + trace);
  // kNewConfig has blanks after "COLS = 80" that a merge would strip, so even a rewrite that
  // changed no setting would show here.
  EXPECT_EQ(dir.read("CONFIG.TXT"), kNewConfig);
  EXPECT_FALSE(dir.exists("CONFIG_C.TXT"));
}

// Default carries on as if the old file were empty: the new settings keep their values, and only
// the trailing blanks go.
TEST(ConfigMergeFailures, MissingOldFileAnsweredDefault) {
  ScratchDir dir;
  lay_out(dir, {{"CONFIG.TXT", kNewConfig}});

  RunResult r = run_program(dir.path(), "d");

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("CONFIG.TXT"), crlf({"rem Generated", "COLS = 80", "rem LINS = 25"}));
  // "rem Generated" names no setting and is left out; the commented LINS line does and stays.
  EXPECT_EQ(dir.read("CONFIG_C.TXT"), crlf({"COLS = 80", "rem LINS = 25"}));
  // CONFIG.BAK is not created to stand in for the missing file.
  EXPECT_EQ(dir.list(), (Names{"CONFIG.TXT", "CONFIG_C.TXT"}));
}

// With no new lines to receive it, the old "COLS = 100" is dropped and the merge comes out empty.
TEST(ConfigMergeFailures, MissingNewFileAnsweredDefault) {
  ScratchDir dir;
  lay_out(dir, {{"CONFIG.BAK", crlf({"COLS = 100"})}});

  RunResult r = run_program(dir.path(), "d");

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("CONFIG.TXT"), "");
  EXPECT_EQ(dir.read("CONFIG_C.TXT"), "");
  // Shows that both outputs exist as files of no length, which the empty reads above do not prove
  // by themselves.
  EXPECT_EQ(dir.list(), (Names{"CONFIG.BAK", "CONFIG.TXT", "CONFIG_C.TXT"}));
}

// The new configuration is not erased once it has been read: a run that
// ends before the merged file is written leaves it as it was.
TEST(ConfigMergeFailures, QuitAfterReadingKeepsNewFile) {
  ScratchDir dir;
  lay_out(dir, {{"CONFIG.BAK", crlf({"COLS = 100"})}, {"CONFIG.TXT", kNewConfig}});
  // A folder under the work table's name blocks the table. This is an ASSERT because without the
  // folder the run would finish normally and the checks below would mean nothing.
  ASSERT_EQ(mkdir(dir.file("conf_upd.dbf").c_str(), 0755), 0);  // the sort at step 18 fails

  // No answer is supplied, so the prompt meets the end of input and takes Quit.
  RunResult r = run_program(dir.path());

  EXPECT_EQ(r.status, 1);
  // Only this part of the trace is matched: it proves the run got as far as the sort, and so past
  // the reading of both files.
  EXPECT_NE(r.err.find("\nCalled from SORT_TO(0)  \nCalled from FIXUP_CONF(18)  \n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.read("CONFIG.TXT"), kNewConfig);
  EXPECT_FALSE(dir.exists("CONFIG_C.TXT"));
}

}  // namespace
}  // namespace confmerge::testing
