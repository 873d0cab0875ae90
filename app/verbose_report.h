// The report of -v: what a run carried over and what it left behind, in the
// user's terms, told from the work files it erased (kept by WatchEnv) and
// CONFIG.BAK's own lines.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace confmerge {

// The work files the report is made from, in capitals.
std::set<std::string> report_work_files();

// One line of a line table: its text (RIVI) and its code (ALKU), trailing
// blanks removed.
struct TableLine {
  std::string text;
  std::string code;
};

// The live records of a line table file's bytes (header length at bytes
// 8-9, record length at 10-11, RIVI in bytes 1-999 of a record, ALKU in
// 1000-1003); deleted records are passed over, a damaged file gives what
// fits.
std::vector<TableLine> table_lines(const std::string& bytes);

// The lines of a text file, without their line ends.
std::vector<std::string> text_lines(const std::string& bytes);

// The report, from CONFIG.BAK's bytes (empty when missing) and the kept
// work files. Parts whose work files are missing (the run ended early, or
// there was no AUTOEXEC.BAK) are left out.
std::string verbose_report(const std::string& config_bak,
                           const std::map<std::string, std::string>& kept);

}  // namespace confmerge
