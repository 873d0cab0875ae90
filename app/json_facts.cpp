/*
 * Writes the report's facts as two keys, config and autoexec, into an object the caller has
 * already opened. Each key takes one of three forms: an object with the facts, an object holding
 * only the reason they are untold, or null when there is neither. The arrays are streamed through
 * the JsonLine, while each element, one line of a file with what is known about it, is built whole
 * first.
 */
#include "app/json_facts.h"

#include <string_view>

namespace confmerge {

namespace {

std::string_view reason_key(LeftReason reason) {
  switch (reason) {
    case LeftReason::kNoSuchSetting: return "no_such_setting";
    case LeftReason::kOtherCode: return "other_code";
    case LeftReason::kOnlyInMarkedBlock: return "only_in_marked_block";
    case LeftReason::kLaterLineWins: return "later_line_wins";
    case LeftReason::kOtherLineTakesPart: return "other_line_takes_part";
    case LeftReason::kTakenForComment: return "taken_for_comment";
    case LeftReason::kNoCode: return "no_code";
    case LeftReason::kComment: return "comment";
    case LeftReason::kMarkedBlock: return "marked_block";
  }
  return "";
}

// Callers add their own keys to the object returned; Json keeps insertion order, so those follow
// the number and the text (and text_base64, when put_text adds it).
Json line_of(const FileLine& line) {
  Json object;
  object["line"] = line.number;
  put_text(object, "text", line.text);
  return object;
}

void lines(JsonLine& json, std::string_view key, const std::vector<FileLine>& file_lines) {
  json.begin_array(key);
  for (const FileLine& line : file_lines) json.element(line_of(line));
  json.end_array();
}

void config_part(const ConfigFacts& facts, JsonLine& json) {
  json.begin_object("config");
  json.begin_array("carried_over");
  for (const CarriedLine& carried : facts.carried) {
    Json object = line_of(carried.line);
    object["into"] = carried.into;
    json.element(object);
  }
  json.end_array();
  json.begin_array("not_carried_over");
  for (const LeftLine& left : facts.left) {
    Json object = line_of(left.line);
    object["reason"] = reason_key(left.reason);
    put_text(object, "code", left.code);
    // Number 0 means that no other line is pointed at; both keys are then left out, not written as
    // null.
    if (left.other.number != 0) {
      object["other_line"] = left.other.number;
      put_text(object, "other_text", left.other.text);
    }
    if (left.reason == LeftReason::kOtherCode) {
      put_text(object, "other_code", left.other_code);
      object["short_name"] = left.short_name;
    }
    json.element(object);
  }
  json.end_array();
  json.end_object();
}

void autoexec_part(const AutoexecFacts& facts, JsonLine& json) {
  json.begin_object("autoexec");
  lines(json, "drive_assignments", facts.drive_assignments);
  // Unlike the optional keys of a left line, this one is written as null when there is no marker.
  json.field("path_marker", facts.path_marker ? line_of(*facts.path_marker) : Json());
  lines(json, "keyboard_and_ems", facts.keyboard_and_ems);
  // As -v tells them: the old lines the rebuilt script does not hold.
  json.begin_array("dropped");
  for (const AutoexecFacts::Dropped& dropped : facts.dropped)
    if (!dropped.kept) json.element(line_of(dropped.line));
  json.end_array();
  json.end_object();
}

void untold(std::string_view key, const std::string& why, JsonLine& json) {
  // An empty reason is what selects null, so facts that could not be read need a non-empty one to
  // be told apart from facts that do not apply.
  if (why.empty()) {
    json.field(key, Json());
    return;
  }
  json.begin_object(key);
  json.text("untold", why);
  json.end_object();
}

}  // namespace

// Facts that are present win: an untold reason set beside them is not written.
void write_json_facts(const ReportFacts& facts, JsonLine& json) {
  if (facts.config)
    config_part(*facts.config, json);
  else
    untold("config", facts.config_untold, json);
  if (facts.autoexec)
    autoexec_part(*facts.autoexec, json);
  else
    untold("autoexec", facts.autoexec_untold, json);
}

}  // namespace confmerge
