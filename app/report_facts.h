// What the report of -v tells, as plain data, and how it is gathered.
//
// The facts come from the merges' own decisions: the line codes and marks
// in the work tables a run leaves at the end of each merge (read record by
// record, just before the run erases them: report_watch.h), the merge's
// own rules (marked_blocks.h, setting_rules.h, the section codes of
// autoexec_merge.h), and CONFIG.BAK read a block at a time, split into
// lines as the import splits it. Nothing is held but the lines the report
// names, each as the merge saw it (its first 999 bytes), so the memory
// does not grow with the length of a line. verbose_report.h renders the
// facts as text; they serve any other rendering as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/three_way.h"
#include "merge/new_defaults.h"
#include "platform/env.h"

namespace confmerge {

// A line of one of the user's files as the merge saw it: its number in the
// file (from 1, lines as the import splits them) and its text (the first
// 999 bytes, 0x1A dropped, without trailing blanks).
struct FileLine {
  std::uint32_t number = 0;
  std::string text;
};

// Why a line of CONFIG.BAK did not reach the new CONFIG.TXT.
enum class LeftReason {
  kNoSuchSetting,       // no line of the new file has its code or its setting
  kOtherCode,           // the new file's line of its setting has another code, or none
  kOnlyInMarkedBlock,   // the new file has its setting only in a marked block
  kLaterLineWins,       // a later line of CONFIG.BAK has the same code and is carried
  kOtherLineTakesPart,  // switched off, and another old line has the setting's code
  kTakenForComment,     // it begins with REM (no blank after): no code, as a comment
  kNoCode,              // its first characters (blanks aside) are tabs: no code
  kComment,             // a comment
  kMarkedBlock,         // a line of a marked block
};

struct LeftLine {
  FileLine line;  // of CONFIG.BAK
  LeftReason reason = LeftReason::kComment;
  std::string code;  // its line code, four bytes ("" when it has none)
  // The line the reason points at: of the new CONFIG.TXT for kOtherCode
  // and kOnlyInMarkedBlock, of CONFIG.BAK for kLaterLineWins and
  // kOtherLineTakesPart (number 0 for the other reasons).
  FileLine other;
  std::string other_code;   // kOtherCode: the code of `other` ("" for none)
  bool short_name = false;  // kOtherCode: the setting is LOW, LFN or WP
};

struct CarriedLine {
  FileLine line;              // of CONFIG.BAK
  std::uint32_t into = 0;     // the line of the new CONFIG.TXT whose text it became
  std::string code;           // its line code, four bytes
};

struct ConfigFacts {
  std::vector<CarriedLine> carried;  // one per setting carried over, in file order
  std::vector<LeftLine> left;        // every other line but blank ones, in file order
};

struct AutoexecFacts {
  // What the rebuilt AUTOEXEC.TXT took from AUTOEXEC.BAK.
  std::vector<FileLine> drive_assignments;  // after the drive marker
  std::optional<FileLine> path_marker;      // the line that ends them, when there is one
  std::vector<FileLine> keyboard_and_ems;   // the keyboard marker to the EMS driver
  // The other lines of AUTOEXEC.BAK but blank ones, in file order; `kept`
  // when the rebuilt script holds the same text all the same.
  struct Dropped {
    FileLine line;
    bool kept = false;
  };
  std::vector<Dropped> dropped;
};

// What a rerun did with an output the user had edited since the last run.
struct EditKept {
  enum class How {
    Kept,         // as the user left it: this run's merge changes nothing else
    Merged,       // with this run's own changes merged in
    BaseUnknown,  // as the user left it: the last run's merge cannot be made again
  };
  std::string output;
  How how = How::Kept;
  std::vector<KeptConflict> conflicts;  // Merged: where the user's lines won
};

struct ReportFacts {
  std::optional<ConfigFacts> config;      // when the run replaced CONFIG.TXT
  std::optional<AutoexecFacts> autoexec;  // when it replaced AUTOEXEC.TXT
  // A part that could not be told, and why ("cannot read 'conf_old.dbf':
  // Input/output error"); "" otherwise.
  std::string config_untold;
  std::string autoexec_untold;
  // What a rerun did with the outputs the user edited since the last run.
  std::vector<EditKept> edits_kept;
  // --three-way's rule, when the merges compared with the previous setup's
  // files: what took (or would take) the new setup's lines; and whether
  // the start-up script was merged.
  std::optional<NewDefaults> new_defaults;
  bool script_merged = false;
};

// The configuration facts, from the tables conf_new and conf_old and from
// CONFIG.BAK in `folder`, as the merge leaves them at its end. False, with
// *why, when one of them cannot be read or CONFIG.BAK is no longer what the
// merge read.
bool gather_config_facts(platform::Env& folder, ConfigFacts* facts, std::string* why);

// The start-up script facts, from the tables auto_old and auto_new in
// `folder`, as the script merge leaves them at its end. False, with *why,
// when one cannot be read.
bool gather_autoexec_facts(platform::Env& folder, AutoexecFacts* facts, std::string* why);

}  // namespace confmerge
