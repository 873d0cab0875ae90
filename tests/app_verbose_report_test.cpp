// The facts the report of -v gathers, from whole runs of the merges on a
// folder in memory: what became of each line of CONFIG.BAK and why, and
// what AUTOEXEC.TXT took from AUTOEXEC.BAK and what it left.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/report_watch.h"
#include "app/run.h"
#include "app/verbose_report.h"
#include "support/fault_env.h"
#include "platform/env_wrapper.h"
#include "platform/mem_env.h"
#include "platform/names.h"

namespace confmerge {
namespace {

// The last line gets its CR LF too, so an empty list gives an empty file and {""} gives one blank
// line.
std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

// Runs the merges on `files` in memory with the report watching.
ReportFacts facts_of(const std::map<std::string, std::string>& files) {
  // Declared first because the watch and the dialog are both built on it and so must be destroyed
  // before it. The facts are returned by value, so they outlive all three.
  platform::MemEnv mem;
  for (const auto& [name, bytes] : files) mem.put(name, bytes);
  ReportWatch watch(mem);
  // The dialog works on the memory folder directly, while the run below is handed the watch, which
  // can then see what the run does with its files.
  auto dialog = make_plain_dialog(mem);
  // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a function
  // that returns facts. After a failed run the facts are still handed back, with the error output
  // in the failure message.
  EXPECT_EQ(run(watch, *dialog), 0) << mem.error_output();
  return watch.facts();
}

const char* name_of(LeftReason reason) {
  // There is no default label, so a compiler that warns about unhandled enumerators points here
  // when a reason is added. The "?" after the switch is reached only by a value outside those
  // listed.
  switch (reason) {
    case LeftReason::kNoSuchSetting: return "no-such-setting";
    case LeftReason::kOtherCode: return "other-code";
    case LeftReason::kOnlyInMarkedBlock: return "only-in-block";
    case LeftReason::kLaterLineWins: return "later-line";
    case LeftReason::kOtherLineTakesPart: return "other-line";
    case LeftReason::kTakenForComment: return "rem-name";
    case LeftReason::kNoCode: return "no-code";
    case LeftReason::kComment: return "comment";
    case LeftReason::kMarkedBlock: return "block";
  }
  return "?";
}

// Each told line of CONFIG.BAK, in file order, as "NUMBER FATE: TEXT": a
// carried line with the new line it went into ("carried 2"), a left one
// with its reason and the line the reason points at ("later-line 5",
// "other-code new 1 'LOW '").
std::vector<std::string> told(const ConfigFacts& facts) {
  std::map<std::uint32_t, std::string> lines;
  for (const CarriedLine& c : facts.carried)
    lines[c.line.number] = "carried " + std::to_string(c.into) + ": " + c.line.text;
  for (const LeftLine& l : facts.left) {
    std::string fate = name_of(l.reason);
    // The word "new" marks a number that counts lines of the new CONFIG.TXT. The code is put in
    // quotes so that a blank at its end shows: 'LOW ' and 'LOW=' are different codes.
    if (l.reason == LeftReason::kOtherCode)
      fate += " new " + std::to_string(l.other.number) + " '" + l.other_code + "'";
    if (l.reason == LeftReason::kOnlyInMarkedBlock) fate += " new " + std::to_string(l.other.number);
    // For these two reasons the number is a line of CONFIG.BAK itself, hence no "new" before it.
    if (l.reason == LeftReason::kLaterLineWins || l.reason == LeftReason::kOtherLineTakesPart)
      fate += " " + std::to_string(l.other.number);
    lines[l.line.number] = fate + ": " + l.line.text;
  }
  std::vector<std::string> out;
  for (const auto& [number, line] : lines) out.push_back(std::to_string(number) + " " + line);
  return out;
}

// One pair of old and new CONFIG files, with the lines expected from the function told, in its
// format.
struct ConfigCase {
  const char* name;
  std::string old_config, new_config;
  std::vector<std::string> told;
};

TEST(ReportFacts, EveryOldLineIsToldWithTheMergesReason) {
  const std::vector<ConfigCase> cases = {
      {"settings with short names pair only on the same code",
       crlf({"LOW = 32", "rem LFN = on", "WP = scribe.bat", "rem LOW = 5"}),
       crlf({"rem LOW = 0", "LFN = off", "rem WP =", "XMEM = 4"}),
       {"1 other-code new 1 'LOW ': LOW = 32", "2 other-code new 2 'LFN=': rem LFN = on",
        "3 other-code new 3 'WP=X': WP = scribe.bat", "4 other-line 1: rem LOW = 5"}},
      {"a code taken as written pairs with nothing",
       crlf({"rem cols = 80", "REM   LINS=40", "remXMEM=8"}), crlf({"COLS = 25", "LINS = 1", "XMEM = 2"}),
       {"1 other-code new 1 'COLS': rem cols = 80", "2 other-code new 2 'LINS': REM   LINS=40",
        "3 other-code new 3 'XMEM': remXMEM=8"}},
      {"the new file has it in a marked block only, or not at all",
       crlf({"XMEM = 16", "SCALE = 2", "SCALE = 3", "COLS = 100"}),
       crlf({"COLS = 80", "#[ setup", "XMEM = 4", "]#", "rem SCALE"}),
       {"1 only-in-block new 3: XMEM = 16", "2 no-such-setting: SCALE = 2",
        "3 no-such-setting: SCALE = 3", "4 carried 1: COLS = 100"}},
      {"the last line of a code is carried, switched-off copies stand aside",
       crlf({"LPT1 = A", "rem COLS = 5", "LPT1 = B", "COLS = 100", "rem cols = 1", "rem COLS = 2"}),
       crlf({"LPT1 = C", "COLS = 80"}),
       {"1 later-line 3: LPT1 = A", "2 other-line 4: rem COLS = 5", "3 carried 1: LPT1 = B",
        "4 carried 2: COLS = 100", "5 other-line 4: rem cols = 1", "6 other-line 4: rem COLS = 2"}},
      {"the first switched-off line of a setting takes part, the next does not",
       crlf({"rem cols = 5", "rem COLS = 6"}), crlf({"rem cols = 1"}),
       {"1 carried 1: rem cols = 5", "2 other-line 1: rem COLS = 6"}},
      {"comments, names that begin with REM, and tabs",
       crlf({"rem note", "## mine", "rem # margins", "# SHELL4DOS = ON", "rem SHELL4DOS = ON",
             "REMOTE = 1", "remark", "\t\t\t\tX = 1", "", "\t", "#SCALE=2"}),
       crlf({"REMOTE = 2", "SCALE = 1"}),
       {"1 comment: rem note", "2 comment: ## mine", "3 comment: rem # margins",
        "4 comment: # SHELL4DOS = ON", "5 comment: rem SHELL4DOS = ON", "6 rem-name: REMOTE = 1",
        "7 rem-name: remark", "8 no-code: \t\t\t\tX = 1", "11 carried 2: #SCALE=2"}},
      {"marked blocks, unclosed ones and stray closing lines",
       crlf({"#[ mine", "COLS = 1", "]#", "XMEM = 1 ]#", "LINS = 2", "#[", "", "FONT = X"}),
       crlf({"LINS = 3", "COLS = 2", "XMEM = 3", "FONT = Y"}),
       {"1 block: #[ mine", "2 block: COLS = 1", "3 block: ]#", "4 block: XMEM = 1 ]#",
        "5 carried 1: LINS = 2", "6 block: #[", "8 block: FONT = X"}},
      {"lines ending in CR alone are lines, not one block",
       "rem note\rCOLS = 100\r#[\rLINS = 1\r]#\rEURO = 1\r", crlf({"COLS = 80"}),
       {"1 comment: rem note", "2 carried 1: COLS = 100", "3 block: #[", "4 block: LINS = 1",
        "5 block: ]#", "6 no-such-setting: EURO = 1"}},
      {"a line of 0x1A bytes is a blank line, and 0x1A in a line is dropped",
       "COLS = 100\r\n\x1a\x1a\x1a\r\nEU\x1aRO = 1\nrem x\n\r\x1a", crlf({"COLS = 80"}),
       {"1 carried 1: COLS = 100", "3 no-such-setting: EURO = 1", "4 comment: rem x"}},
      {"a line is told by its first 999 bytes, as the merge keeps it",
       "rem " + std::string(1200, 'x') + "\r\n#[ " + std::string(996, ' ') + "]#\r\nCOLS = 1\r\n",
       crlf({"COLS = 2"}),
       {"1 comment: rem " + std::string(995, 'x'), "2 block: #[", "3 block: COLS = 1"}},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReportFacts facts = facts_of({{"CONFIG.BAK", c.old_config}, {"CONFIG.TXT", c.new_config}});
    // Stops the test before an empty optional is dereferenced below, and prints the reason the
    // facts give for having none.
    ASSERT_TRUE(facts.config) << facts.config_untold;
    EXPECT_EQ(told(*facts.config), c.told);
  }
}

TEST(ReportFacts, ShortNamesAndTheLinesPointedAtCarryTheirText) {
  const ReportFacts facts = facts_of({{"CONFIG.BAK", crlf({"LPT1 = A", "LOW = 32", "LPT1 = B"})},
                                      {"CONFIG.TXT", crlf({"LPT1 = C", "rem LOW = 0", "COLS = 1"})}});
  ASSERT_TRUE(facts.config);
  // Checked before the list is indexed. Of the three old lines, LPT1 = B is carried, which leaves
  // LPT1 = A and LOW = 32, in file order.
  ASSERT_EQ(facts.config->left.size(), 2u);
  const LeftLine& later = facts.config->left[0];
  EXPECT_EQ(later.other.text, "LPT1 = B");
  const LeftLine& low = facts.config->left[1];
  // The old LOW = 32 has the code 'LOW=', while rem LOW = 0 in the new file has 'LOW ' with a
  // blank. The fourth character differs, so the two do not pair although the name is the same.
  EXPECT_EQ(low.code, "LOW=");
  EXPECT_EQ(low.other.text, "rem LOW = 0");
  EXPECT_TRUE(low.short_name);
  EXPECT_EQ(verbose_report(facts),
            "CONFIG.TXT: 1 setting carried over from CONFIG.BAK.\n"
            "Not carried over, because the new CONFIG.TXT's line of the setting does not have its "
            "line code:\n"
            "  LOW = 32\n"
            "    code 'LOW=' here; line 2 of the new CONFIG.TXT has 'LOW ': rem LOW = 0\n"
            "  (For LOW, LFN and WP see \"Settings with short names\" in the manual.)\n"
            "Not carried over, because a later line of CONFIG.BAK with the same line code is "
            "carried over instead:\n"
            "  LPT1 = A\n"
            "    line 3: LPT1 = B\n");
}

// One old and one new AUTOEXEC file, with the old lines expected in each part of the facts.
struct ScriptCase {
  const char* name;
  std::string old_script, new_script;
  std::vector<std::string> drives;
  std::string path_marker;  // "" for none
  std::vector<std::string> keyboard_and_ems;
  std::vector<std::string> dropped;  // not kept in the rebuilt script
};

std::vector<std::string> texts(const std::vector<FileLine>& lines) {
  std::vector<std::string> out;
  for (const FileLine& line : lines) out.push_back(line.text);
  return out;
}

// The full wording of the marker lines as the new script has them. The cases below also use other
// endings for the drive and path markers in the old script, such as "rem Path statement generated
// earlier", and expect those to be recognised too.
const std::string kDriveMarker = "rem Drive assignments generated by Ombrelin setup";
const std::string kPathMarker = "rem Path statement generated by Ombrelin setup";
const std::string kKeyboardMarker = "rem Set FreeDos keyboard layout support";
const std::string kEmsMarker = "rem Use EMSMagic to provide 4 MB of EMS memory to Tavelor";

TEST(ReportFacts, WhatTheScriptTookAndWhatItLeft) {
  const std::string new_script =
      crlf({"@echo off", kDriveMarker, "USEDRIVE C: C:\\NEW", kPathMarker, "SET PATH=C:\\NEW",
            kKeyboardMarker, "KEYB US", kEmsMarker, "C:\\NEW\\EMSMAGIC.COM", "rem Welcome"});
  // In the first case the lines after the drive marker are taken up to the path marker, the blank
  // one included. SET PATH=C:\OLD is dropped although the marker above it is found. "@echo off"
  // and "rem Welcome" are not expected among the dropped lines, since the new script has them as
  // well. In the second case no path marker ends the stretch, so even prompt $G counts as an
  // assignment.
  const std::vector<ScriptCase> cases = {
      {"the drive assignments end at the path marker, which is no assignment",
       crlf({"@echo off", "prompt $P$G", "rem Drive assignments generated by an earlier setup",
             "USEDRIVE C: C:\\OLD", "", "USEDRIVE D: D:\\", "rem Path statement generated earlier",
             "SET PATH=C:\\OLD", kKeyboardMarker, "KEYB FI", kEmsMarker, "C:\\DOS\\EMSMAGIC.COM",
             "rem Welcome", "CALL C:\\MINE.BAT"}),
       new_script, {"USEDRIVE C: C:\\OLD", "", "USEDRIVE D: D:\\"},
       "rem Path statement generated earlier",
       {kKeyboardMarker, "KEYB FI", kEmsMarker, "C:\\DOS\\EMSMAGIC.COM"},
       {"prompt $P$G", "rem Drive assignments generated by an earlier setup", "SET PATH=C:\\OLD",
        "CALL C:\\MINE.BAT"}},
      {"without a path marker the assignments run to the end",
       crlf({"rem Drive assignments generated", "USEDRIVE C: C:\\OLD", "prompt $G"}), new_script,
       {"USEDRIVE C: C:\\OLD", "prompt $G"}, "", {}, {"rem Drive assignments generated"}},
      {"without a drive marker nothing is taken", crlf({"prompt $G", "USEDRIVE C: C:\\OLD"}),
       new_script, {}, "", {}, {"prompt $G", "USEDRIVE C: C:\\OLD"}},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both CONFIG files are present but empty, which leaves the script as the one part with lines
    // to tell.
    const ReportFacts facts = facts_of({{"CONFIG.BAK", ""},
                                        {"CONFIG.TXT", ""},
                                        {"AUTOEXEC.BAK", c.old_script},
                                        {"AUTOEXEC.TXT", c.new_script}});
    ASSERT_TRUE(facts.autoexec) << facts.autoexec_untold;
    const AutoexecFacts& a = *facts.autoexec;
    EXPECT_EQ(texts(a.drive_assignments), c.drives);
    EXPECT_EQ(a.path_marker ? a.path_marker->text : "", c.path_marker);
    EXPECT_EQ(texts(a.keyboard_and_ems), c.keyboard_and_ems);
    std::vector<std::string> dropped;
    for (const AutoexecFacts::Dropped& d : a.dropped)
      if (!d.kept) dropped.push_back(d.line.text);
    EXPECT_EQ(dropped, c.dropped);
  }
}

// Refuses to replace one output, or to open one file for reading shared
// once it has been so opened `shared_opens` times (the tables the merges
// open exclusively are opened shared by the report alone; CONFIG.BAK by
// the merge first).
class Refusing final : public platform::EnvWrapper {
 public:
  Refusing(platform::Env& target, std::string rename_to, std::string shared, int shared_opens)
      : EnvWrapper(target),
        rename_to_(std::move(rename_to)),
        shared_(std::move(shared)),
        shared_opens_(shared_opens) {}
  int rename_over(std::string_view from, std::string_view to) override {
    // Returns the error before the target is called, so the output keeps its old bytes. Names are
    // compared without regard to case.
    if (platform::equal_folded(to, rename_to_)) return EACCES;
    return target().rename_over(from, to);
  }
  std::unique_ptr<platform::File> open_shared(std::string_view name, int* error) override {
    // The name is tested first, so opens of other files do not use up the count. With shared_opens
    // 1 the first open finds 1 and passes, the second finds 0 and is refused; with 0 the very
    // first is refused. Later opens find a negative count and are refused too.
    if (platform::equal_folded(name, shared_) && shared_opens_-- <= 0) {
      *error = EIO;
      return nullptr;
    }
    return target().open_shared(name, error);
  }

 private:
  std::string rename_to_, shared_;
  // Must stay signed: the count goes on below zero with each refused open, and an unsigned one
  // would wrap round and let the next open through.
  int shared_opens_;
};

// Only an output the run replaced is told about; a part whose tables
// cannot be read says so instead of guessing.
TEST(ReportFacts, OnlyWhatTheRunReplacedIsTold) {
  // The two flags say whether each part has facts at all, and the two texts what is given as the
  // reason when it has none.
  struct Case {
    const char* name;
    std::string refuse_rename_to, refuse_shared;
    int shared_opens;
    bool config, autoexec;
    std::string config_untold, autoexec_untold;
  };
  // A part can lack facts in two ways. If its output was not replaced, the reason stays empty; if
  // a table or CONFIG.BAK could not be read, the reason names the file and the error. Either way
  // the other part is still told. CONFIG.BAK allows one open, so that the merge gets its read and
  // the next one fails.
  const std::vector<Case> cases = {
      {"CONFIG.TXT left as it was", "CONFIG.TXT", "", 0, false, true, "", ""},
      {"AUTOEXEC.TXT left as it was", "AUTOEXEC.TXT", "", 0, true, false, "", ""},
      {"conf_old.dbf unreadable", "", "conf_old.dbf", 0, false, true,
       "cannot read 'conf_old.dbf': Input/output error", ""},
      {"CONFIG.BAK unreadable after the merge read it", "", "config.bak", 1, false, true,
       "cannot read 'CONFIG.BAK': Input/output error", ""},
      {"auto_new.dbf unreadable", "", "auto_new.dbf", 0, true, false, "",
       "cannot read 'auto_new.dbf': Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The files are put in before the folder is moved into the console environment below, after
    // which this pointer is null.
    auto owned = std::make_unique<platform::MemEnv>();
    owned->put("CONFIG.BAK", crlf({"COLS = 100"}));
    owned->put("CONFIG.TXT", crlf({"COLS = 80"}));
    owned->put("AUTOEXEC.BAK", crlf({"prompt $G"}));
    owned->put("AUTOEXEC.TXT", crlf({"@echo off"}));
    platform::FaultEnv console(std::move(owned));
    console.set_input("dddd");  // Default, should the run ask
    // The layers are, from the outside, the watch, the refusals, the console and the memory
    // folder. With the watch outermost, the report's own reads pass through the refusals as the
    // run's do.
    Refusing refusing(console, c.refuse_rename_to, c.refuse_shared, c.shared_opens);
    ReportWatch watch(refusing);
    auto dialog = make_plain_dialog(console);
    // The status is not compared, as some cases refuse the run a rename; what counts here is which
    // facts are left afterwards.
    run(watch, *dialog);
    const ReportFacts& facts = watch.facts();
    EXPECT_EQ(facts.config.has_value(), c.config);
    EXPECT_EQ(facts.autoexec.has_value(), c.autoexec);
    EXPECT_EQ(facts.config_untold, c.config_untold);
    EXPECT_EQ(facts.autoexec_untold, c.autoexec_untold);
  }
}

// CONFIG.BAK changed between the merge's read and the report's: the lines
// are not matched with the merge's by guesswork.
TEST(ReportFacts, ACONFIGBAKChangedSinceTheMergeReadItIsNotTold) {
  class Changing final : public platform::EnvWrapper {
   public:
    // The folder is passed on as the target and also kept under its own type, because put, used to
    // change the file, is called on MemEnv.
    Changing(platform::MemEnv& mem, std::string bytes) : EnvWrapper(mem), mem_(mem), bytes_(std::move(bytes)) {}
    std::unique_ptr<platform::File> open_shared(std::string_view name, int* error) override {
      // Only opens of CONFIG.BAK are counted. At the second one the bytes are swapped before the
      // open is passed on, so that reader already gets the new content. Testing for exactly 2
      // makes the swap happen once.
      if (platform::equal_folded(name, "config.bak") && ++opens_ == 2) mem_.put("CONFIG.BAK", bytes_);
      return target().open_shared(name, error);
    }

   private:
    platform::MemEnv& mem_;
    std::string bytes_;
    int opens_ = 0;
  };
  // Measured against the original two lines: the same number of lines with the second one
  // different, fewer lines, and an empty file. In the first, COLS = 100 is unchanged and was
  // carried, yet the whole part must go untold.
  const std::vector<std::string> changes = {crlf({"COLS = 100", "XMEM = 1"}), crlf({"XMEM = 1"}), ""};
  for (const std::string& changed : changes) {
    platform::MemEnv mem;
    mem.put("CONFIG.BAK", crlf({"COLS = 100", "rem note"}));
    mem.put("CONFIG.TXT", crlf({"COLS = 80"}));
    Changing changing(mem, changed);
    ReportWatch watch(changing);
    auto dialog = make_plain_dialog(mem);
    // The run itself still succeeds, since the merge had read CONFIG.BAK before it changed; only
    // the report of that part is given up.
    EXPECT_EQ(run(watch, *dialog), 0);
    EXPECT_FALSE(watch.facts().config) << changed;
    EXPECT_EQ(watch.facts().config_untold, "CONFIG.BAK is no longer what the run read") << changed;
  }
}

}  // namespace
}  // namespace confmerge
