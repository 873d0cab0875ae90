#include "app/edits_report.h"

namespace confmerge {

namespace {

// A line as the report shows it: without its line end.
std::string shown(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string joined(const std::vector<std::string>& lines) {
  if (lines.empty()) return "(nothing)";
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " / ") + shown(line);
  return text;
}

}  // namespace

std::string edits_report(const std::vector<EditKept>& edits) {
  std::string out;
  for (const EditKept& edit : edits) {
    switch (edit.how) {
      case EditKept::How::Kept:
        out += edit.output + ": your edits since the last run are kept\n";
        break;
      case EditKept::How::BaseUnknown:
        out += edit.output +
               ": edited since the last run, whose result this run cannot make again (another "
               "version of the program, or other options): left as you left it\n";
        break;
      case EditKept::How::Merged:
        out += edit.output + ": your edits since the last run are kept, with this run's changes\n";
        for (const KeptConflict& conflict : edit.conflicts)
          out += "  line " + std::to_string(conflict.line) + ", yours kept: " +
                 joined(conflict.ours) + "; this run would have made: " + joined(conflict.theirs) +
                 "\n";
        break;
    }
  }
  return out;
}

}  // namespace confmerge
