// Gathering the start-up script facts of the report from the tables the
// script merge leaves: auto_old and auto_new, every line coded with its
// section (autoexec_merge.h). The old lines coded USE_ and EMSM are what the
// rebuilt script took; every other old line was dropped, and is told as
// kept when the rebuilt script holds the same text all the same.
#include "app/report_facts.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "app/line_table_reader.h"
#include "engine/compare.h"
#include "merge/autoexec_merge.h"

namespace confmerge {

bool gather_autoexec_facts(platform::Env& folder, AutoexecFacts* facts, std::string* why) {
  *facts = {};
  // The rebuilt script's lines from the new script: sections 1, 3 and 5.
  std::unordered_set<std::string> rebuilt;
  LineTableReader new_table(folder, "auto_new.dbf");
  LineRecord r;
  for (std::uint32_t i = 0; i < new_table.size(); ++i) {
    if (!new_table.read(i, &r)) break;
    if (loose_eq(r.code, section_code::kEcho) || loose_eq(r.code, section_code::kPath) ||
        loose_eq(r.code, section_code::kEdit))
      rebuilt.emplace(r.text());
  }
  if (!new_table.problem().empty()) {
    *why = new_table.problem();
    return false;
  }

  LineTableReader old_table(folder, "auto_old.dbf");
  for (std::uint32_t i = 0; i < old_table.size(); ++i) {
    if (!old_table.read(i, &r)) break;
    FileLine line{i + 1, std::string(r.text())};
    if (loose_eq(r.code, section_code::kUse)) {
      facts->drive_assignments.push_back(std::move(line));
    } else if (loose_eq(r.code, section_code::kEmsm)) {
      facts->keyboard_and_ems.push_back(std::move(line));
    } else if (!is_empty(line.text)) {
      facts->dropped.push_back({std::move(line), false});
    }
  }
  if (!old_table.problem().empty()) {
    *why = old_table.problem();
    return false;
  }

  // The drive assignments end at the path marker, when the script has one.
  if (!facts->drive_assignments.empty() &&
      loose_eq(facts->drive_assignments.back().text, kOldPathMarker)) {
    facts->path_marker = std::move(facts->drive_assignments.back());
    facts->drive_assignments.pop_back();
  }
  for (const FileLine& line : facts->drive_assignments) rebuilt.insert(line.text);
  if (facts->path_marker) rebuilt.insert(facts->path_marker->text);
  for (const FileLine& line : facts->keyboard_and_ems) rebuilt.insert(line.text);
  for (AutoexecFacts::Dropped& d : facts->dropped) d.kept = rebuilt.count(d.line.text) != 0;
  return true;
}

}  // namespace confmerge
