/*
 * Turns the facts gathered about a merge into plain text that tells the user which old lines were
 * carried over and which were left out, and why. The text goes through one buffer that hands it to
 * a callback in pieces, so the same code serves both the console and a string. The CONFIG.TXT part
 * comes first, then the AUTOEXEC.TXT part, then the kept edits and, when given, the new defaults.
 * Nothing is decided here about the merge itself: the helpers only group, order and word what the
 * facts already hold.
 */
#include "app/verbose_report.h"

#include "app/edits_report.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "app/failure_catalogue.h"

namespace confmerge {

namespace {

// The text as it is made, handed on a piece at a time, so that a long
// report is never held whole.
class Output {
 public:
  explicit Output(const std::function<void(std::string_view)>& write) : write_(write) {}
  // Hands on the last part, which is usually shorter than a piece; without this the end of the
  // report would be lost.
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The text is appended whole before the size is checked, so a piece handed on can be longer than
  // kPiece.
  Output& operator<<(std::string_view text) {
    pending_.append(text);
    if (pending_.size() >= kPiece) flush();
    return *this;
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  void flush() {
    if (!pending_.empty()) write_(pending_);
    pending_.clear();
  }
  // Only a reference, so the function must outlive this object, whose destructor still calls it.
  const std::function<void(std::string_view)>& write_;
  std::string pending_;
};

// Zero takes the plural: 0 gives "0 settings", 1 gives "1 setting".
std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The heading of each reason's group, in the order the groups are told.
struct Group {
  LeftReason reason;
  const char* heading;
};
// Lines are printed only under a row with their reason, so a reason without a row here would drop
// its lines from the report silently. The size must match the rows: a spare element would have a
// null heading.
constexpr std::array<Group, 9> kGroups = {{
    {LeftReason::kNoSuchSetting, "Not carried over, because the new CONFIG.TXT has no such setting:"},
    {LeftReason::kOtherCode,
     "Not carried over, because the new CONFIG.TXT's line of the setting does not have its "
     "line code:"},
    {LeftReason::kOnlyInMarkedBlock,
     "Not carried over, because the new CONFIG.TXT has the setting only in a marked block "
     "(#[ ... ]#), which keeps its own lines:"},
    {LeftReason::kLaterLineWins,
     "Not carried over, because a later line of CONFIG.BAK with the same line code is carried "
     "over instead:"},
    {LeftReason::kOtherLineTakesPart,
     "Not carried over, because another line of CONFIG.BAK stands for the setting (an active "
     "one, or the first switched-off one):"},
    {LeftReason::kTakenForComment,
     "Not carried over, because a line that begins with REM counts as a comment, even with no "
     "blank after it:"},
    {LeftReason::kNoCode,
     "Not carried over, because a line whose first characters, blanks aside, are tabs has no "
     "line code:"},
    {LeftReason::kComment, "Old comments, not carried over:"},
    {LeftReason::kMarkedBlock, "Old marked blocks (#[ ... ]#), not carried over:"},
}};

// What a left line's reason points at, on the line after it.
std::string detail(const LeftLine& left) {
  const std::string number = std::to_string(left.other.number);
  switch (left.reason) {
    case LeftReason::kOtherCode:
      return "    code '" + left.code + "' here; line " + number + " of the new CONFIG.TXT has " +
             (left.other_code.empty() ? "none" : "'" + left.other_code + "'") + ": " +
             left.other.text + "\n";
    case LeftReason::kOnlyInMarkedBlock:
      return "    line " + number + " of the new CONFIG.TXT: " + left.other.text + "\n";
    case LeftReason::kLaterLineWins:
    case LeftReason::kOtherLineTakesPart:
      return "    line " + number + ": " + left.other.text + "\n";
    default:
      return "";
  }
}

void config_part(Output& out, const ConfigFacts& facts) {
  out << "CONFIG.TXT: " << count(facts.carried.size(), "setting", "settings")
      << " carried over from CONFIG.BAK.\n";
  for (const Group& group : kGroups) {
    // Pointers into facts.left, gathered in its order. The stable sort below keeps that order
    // among lines of the same code.
    std::vector<const LeftLine*> lines;
    for (const LeftLine& left : facts.left)
      if (left.reason == group.reason) lines.push_back(&left);
    if (lines.empty()) continue;
    // Settings the new file lacks are listed by setting (line code).
    if (group.reason == LeftReason::kNoSuchSetting)
      std::stable_sort(lines.begin(), lines.end(),
                       [](const LeftLine* a, const LeftLine* b) { return a->code < b->code; });
    out << group.heading << "\n";
    bool short_names = false;
    for (const LeftLine* left : lines) {
      out << "  " << left->line.text << "\n";
      // Number 0 means there is no other line to point at.
      if (left->other.number != 0) out << detail(*left);
      short_names = short_names || left->short_name;
    }
    // Said once after the group, however many of its lines have short names.
    if (short_names) out << "  (For LOW, LFN and WP see \"Settings with short names\" in the manual.)\n";
  }
}

void lines_under(Output& out, const char* what, const std::vector<FileLine>& lines) {
  out << "  " << what << " (" << count(lines.size(), "line", "lines") << ")\n";
  for (const FileLine& line : lines) out << "    " << line.text << "\n";
}

void autoexec_part(Output& out, const AutoexecFacts& facts) {
  out << "AUTOEXEC.TXT: taken from AUTOEXEC.BAK:\n";
  lines_under(out, "your drive assignments", facts.drive_assignments);
  if (facts.path_marker) out << "  your path marker\n    " << facts.path_marker->text << "\n";
  lines_under(out, "your keyboard layout and EMS driver", facts.keyboard_and_ems);
  // The heading waits for the first line that was really left out, so it is not printed when all
  // dropped lines are marked kept.
  bool heading = false;
  for (const AutoexecFacts::Dropped& d : facts.dropped) {
    if (d.kept) continue;
    if (!heading) out << "Old start-up lines, not carried over:\n";
    heading = true;
    out << "  " << d.line.text << "\n";
  }
}

}  // namespace

// A part with neither facts nor an untold text is passed over without a word. The buffer's tail is
// written as `out` is destroyed, so the text is complete only once this returns.
void write_verbose_report(const ReportFacts& facts, const std::function<void(std::string_view)>& write) {
  Output out(write);
  if (facts.config) {
    config_part(out, *facts.config);
  } else if (!facts.config_untold.empty()) {
    out << format_message(message::kConfigUntold, {facts.config_untold}) << "\n";
  }
  if (facts.autoexec) {
    autoexec_part(out, *facts.autoexec);
  } else if (!facts.autoexec_untold.empty()) {
    out << format_message(message::kAutoexecUntold, {facts.autoexec_untold}) << "\n";
  }
  out << edits_report(facts.edits_kept);
  if (facts.new_defaults) out << new_defaults_report(*facts.new_defaults, facts.script_merged);
}

void write_verbose_report(const ReportFacts& facts, platform::Env& console) {
  write_verbose_report(facts, [&](std::string_view piece) { console.write_error(piece); });
}

std::string verbose_report(const ReportFacts& facts) {
  std::string text;
  write_verbose_report(facts, [&](std::string_view piece) { text.append(piece); });
  return text;
}

}  // namespace confmerge
