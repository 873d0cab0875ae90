// What one folder's run came to, for a program to read: the --json line
// and the status of --check.
//
// The run tells it as it goes: each failure as the report settles it
// (FailureWatch), each output as it is replaced (output_watch.h), the
// report's facts at the run's end, and, for a preview, the diff. With
// --json it is written on standard output as one line (JSON Lines), a
// piece at a time, in this order of keys:
//
//   "folder"     the folder as given (with "folder_base64" when it is not
//                UTF-8: see json_line.h)
//   "dry_run"    true for -n and --check: nothing was changed
//   "changed"    true when an output was created or its bytes changed (or,
//                for a preview, would be); a run that writes an output's
//                very bytes again has not changed it. A replaced output
//                keeps its mode, so the bytes tell
//   "outputs"    {"CONFIG.TXT": "created" | "replaced" | "unchanged", ...}
//                for CONFIG.TXT, CONFIG_C.TXT and AUTOEXEC.TXT
//   "config", "autoexec"  what -v tells (json_facts.h)
//   "failures"   each failure the report was given, in order: "message",
//                "subsystem", "subcode", "description", "file",
//                "operation", "dos_error", "called_from" (innermost first:
//                {"routine", "position"}) and "answer" (quit, retry,
//                default, default_silently for a file another program
//                holds, or interrupted)
//   "diff"       with -n: the diff of each output that would change
//                (json_diff.h)
//   "error"      why the folder's run did not end well, in one line, or
//                null
//   "status"     the folder's exit status
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/failure_report.h"
#include "app/json_line.h"
#include "app/report_facts.h"
#include "app/unified_diff.h"

namespace confmerge {

// What a run did to an output; a later fate outranks an earlier one.
enum class OutputFate { kUnchanged, kReplaced, kCreated };

class FolderResult final : public FailureWatch {
 public:
  // `out` is standard output for --json, or null: the result is only
  // gathered (for --check).
  FolderResult(std::string folder, bool dry_run, DiffOutput* out);

  void settled(const FailureRecord& failure, const CallStack& calls, Settled how) override;
  // The output `name` (one of kOutputs, any case) was written.
  void output_written(std::string_view name, OutputFate fate);
  bool changed() const;
  void take_facts(ReportFacts facts) { facts_ = std::move(facts); }
  // Why the folder's run failed, when no failure report told it.
  void set_error(std::string message) { error_ = std::move(message); }

  bool writes_json() const { return out_ != nullptr; }
  DiffOutput* json_output() const { return out_; }
  // With --json: writes what is known and opens the diff, whose outputs
  // then go to the JsonLine given; null without --json.
  JsonLine* begin_diff();
  // With --json: writes the rest of the line, `status` the folder's.
  void finish(int status);

 private:
  struct Failure {
    FailureRecord record;
    std::vector<CallStack::Entry> called_from;  // innermost first
    Settled how;
  };
  void write_head();
  std::string error_for(int status) const;

  std::string folder_;
  bool dry_run_;
  DiffOutput* out_;
  std::optional<JsonLine> json_;
  bool head_written_ = false;
  bool diff_open_ = false;
  std::array<OutputFate, 3> fates_{};
  ReportFacts facts_;
  std::vector<Failure> failures_;
  std::string error_;
};

}  // namespace confmerge
