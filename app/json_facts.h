// The report of -v as JSON, for --json: the same facts the text report
// tells (report_facts.h), each line with its number and text, each left
// line with the merge's reason, as keys of the folder's result object.
//
//   "config": null (the run did not replace CONFIG.TXT), or
//     {"carried_over": [{"line", "text", "into"}],
//      "not_carried_over": [{"line", "text", "reason", "code", ...}]},
//     or {"untold": why} when the facts could not be read
//   "autoexec": null, or {"drive_assignments": [{"line", "text"}],
//     "path_marker": {"line", "text"} or null, "keyboard_and_ems": [...],
//     "dropped": [...]}, or {"untold": why}
//
// A left line's reason is one of no_such_setting, other_code,
// only_in_marked_block, later_line_wins, other_line_takes_part,
// taken_for_comment, no_code, comment and marked_block; the line it points
// at (as -v shows under it) is "other_line" and "other_text", with
// "other_code" and "short_name" for other_code.
#pragma once

#include "app/json_line.h"
#include "app/report_facts.h"

namespace confmerge {

void write_json_facts(const ReportFacts& facts, JsonLine& json);

}  // namespace confmerge
