/*
 * Turns the results of a run into the sentences that -v prints. Both public functions only build
 * and return a string, empty when there is nothing to tell, and the helpers end each entry they
 * make with its own line break, so callers simply append. One report goes through the settings
 * taken from the new setup, worded as done or as merely possible; the other goes through the
 * outputs the user edited, with the conflicts of a merged one beneath it.
 */
#include "app/edits_report.h"

namespace confmerge {

namespace {

// A line as the report shows it: without its line end.
std::string shown(const std::string& line) {
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Puts several lines on one report line: {"A=1\r\n", "B=2\n"} gives "A=1 / B=2". An empty list
// gets a word of its own, since one side of a conflict may have no lines.
std::string joined(const std::vector<std::string>& lines) {
  if (lines.empty()) return "(nothing)";
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " / ") + shown(line);
  return text;
}

std::string_view blanks_trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// An active setting line's name and value, split at its '='; false for a
// comment or a line without one.
bool setting_parts(std::string_view line, std::string_view* name, std::string_view* value) {
  // Only the first '=' splits, so a value may hold more of them: "SET = A=B" gives "SET" and
  // "A=B". Both results are views into `line` and last only as long as its text.
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *name = blanks_trimmed(line.substr(0, eq));
  *value = blanks_trimmed(line.substr(eq + 1));
  const std::string_view lead = name->substr(0, 3);
  // Setting bit 0x20 folds ASCII capitals to small letters, so "REM", "Rem" and "rem" all match.
  // The size test comes first because a name may be shorter than three characters.
  return !(lead.size() == 3 && (lead[0] | 0x20) == 'r' && (lead[1] | 0x20) == 'e' &&
           (lead[2] | 0x20) == 'm');
}

std::string one_default(const NewDefault& taken, bool applied) {
  const std::string verb = applied ? " replaces " : " would replace ";
  // These two codes stand for a group of lines, so the sentence names the group and quotes no
  // single line.
  if (taken.code == "USE_" || taken.code == "EMSM") {
    const std::string part =
        taken.code == "USE_" ? "drive assignments" : "keyboard layout and EMS driver lines";
    return "AUTOEXEC.TXT: the new setup's " + part + (applied ? " replace" : " would replace") +
           " yours, which you never changed\n";
  }
  std::string_view new_name, new_value, old_name, old_value;
  // The short form needs a name and value on both sides; if either line is a comment or has no
  // '=', the whole lines are quoted below instead.
  if (setting_parts(taken.new_text, &new_name, &new_value) &&
      setting_parts(taken.old_text, &old_name, &old_value))
    return std::string(new_name) + ": the new default " + std::string(new_value) + verb +
           std::string(old_value) + ", which you never changed\n";
  return std::string(blanks_trimmed(taken.code)) + ": the new setup's line '" +
         std::string(blanks_trimmed(taken.new_text)) + "'" + verb + "'" + taken.old_text +
         "', which you never changed\n";
}

}  // namespace

std::string new_defaults_report(const NewDefaults& defaults, bool script) {
  std::string out;
  if (defaults.applies()) {
    for (const NewDefault& taken : defaults.taken()) out += one_default(taken, true);
    // A file without an ancestor had nothing to be compared with, so its silence above is
    // explained here. AUTOEXEC.TXT is mentioned only when the script was merged.
    for (std::string_view file : {"CONFIG.TXT", "AUTOEXEC.TXT"})
      if ((file == "CONFIG.TXT" || script) && !defaults.had_ancestor(file))
        out += std::string(file) +
               ": --three-way has no previous setup's file to compare with (the state keeps "
               "one once a run has merged it and the setup has run again): every old setting "
               "is carried over\n";
    return out;
  }
  // Returning before the heading keeps it from standing over an empty list.
  if (defaults.taken().empty()) return out;
  out += "With --three-way, settings you never changed would take the new setup's:\n";
  for (const NewDefault& taken : defaults.taken()) out += "  " + one_default(taken, false);
  return out;
}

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
        // Only a merged output lists conflicts; one without any gets just the line above.
        for (const KeptConflict& conflict : edit.conflicts)
          out += "  line " + std::to_string(conflict.line) +
                 ", yours kept: " + joined(conflict.ours) +
                 "; this run would have made: " + joined(conflict.theirs) + "\n";
        break;
    }
  }
  return out;
}

}  // namespace confmerge
