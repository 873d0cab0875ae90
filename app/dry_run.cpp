#include "app/dry_run.h"

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "app/backup_env.h"
#include "app/cli.h"
#include "app/failure_catalogue.h"
#include "app/failure_report.h"
#include "app/json_diff.h"
#include "app/json_line.h"
#include "app/options.h"
#include "app/output_watch.h"
#include "app/out_of_memory.h"
#include "app/quote.h"
#include "app/unified_diff.h"
#include "engine/call_stack.h"
#include "platform/overlay_env.h"
#include "platform/scratch_folder.h"

namespace confmerge {

namespace {

// The output's name as the folder spells it, or as the run names it when
// the folder has none.
std::string spelled(platform::Env& folder, std::string_view name) {
  platform::FoundEntry found;
  int err = 0;
  if (folder.find_first(name, platform::Env::Admit::AnyEntry, &found, &err)) return found.name;
  return std::string(name);
}

// The length of an open file, or -1.
std::int64_t length_of(platform::File& file) {
  int err = 0;
  return file.length(&err);
}

// Where each output's diff goes: printed on standard output, or into the
// --json result.
class DiffTarget {
 public:
  DiffTarget(platform::Env& console, JsonLine* json, DiffOutput* json_out)
      : printed_(console), json_(json), out_(json != nullptr ? *json_out : printed_) {}

  DiffOutput& out() { return out_; }
  int diff(const DiffSide& from, const DiffSide& to, const std::string& name, Side* side) {
    if (json_ == nullptr) return write_unified_diff(from, to, out_, side);
    JsonDiff hunks(*json_, out_, name, from.file == nullptr);
    return write_unified_diff(from, to, hunks, side);
  }
  void created_empty(const std::string& name) {
    if (json_ == nullptr) return write_created_empty(name, out_);
    JsonDiff(*json_, out_, name, /*created=*/true).created_empty();
  }

 private:
  DiffOutput printed_;
  JsonLine* json_;
  DiffOutput& out_;
};

// The diff of each output the run changed, from the folder's file to the
// run's, each named under `names_under`; `status` is the run's. Gives the
// status to end with.
int show_changes(platform::OverlayEnv& overlay, platform::Env& folder, DiffTarget& target,
                 const std::string& names_under, int status, FolderResult* result) {
  const auto cannot_show = [&](const std::string& name, int error) {
    const std::string text =
        format_message(message::kCannotShowChanges, {quote_name(name), std::strerror(error)});
    folder.write_error(text + "\n");
    if (result != nullptr) result->set_error(without_program_name(text));
    if (status == kStatusOk) status = kStatusFailed;
  };
  DiffOutput& out = target.out();
  // Created empty: shown after every other diff (see write_created_empty).
  std::vector<std::string> created_empty;
  for (std::string_view output : kOutputs) {
    if (out.stopped()) break;
    const platform::OverlayEnv::Fate fate = overlay.fate(output);
    if (fate == platform::OverlayEnv::Fate::Untouched) continue;
    const std::string name = names_under + spelled(folder, output);
    int err = 0;
    std::unique_ptr<platform::File> now = folder.open_shared(output, &err);
    if (!now && err != ENOENT) {
      cannot_show(name, err);
      continue;
    }
    std::unique_ptr<platform::File> made;
    if (fate == platform::OverlayEnv::Fate::Written && !(made = overlay.open_written(output, &err))) {
      cannot_show(name, err);
      continue;
    }
    if (!now && made && length_of(*made) == 0) {
      created_empty.push_back(name);
      continue;
    }
    const DiffSide from{now.get(), now ? name : "/dev/null"};
    const DiffSide to{made.get(), made ? name + " (merged)" : "/dev/null"};
    Side side = Side::From;
    if (int e = target.diff(from, to, name, &side)) {
      out.flush();
      cannot_show(name, e);
    }
  }
  for (const std::string& name : created_empty) target.created_empty(name);
  out.flush();
  if (const int signal = out.interrupted()) {
    folder.write_error(interrupted_text(signal, CallStack()));
    return 128 + signal;
  }
  return status;
}

}  // namespace

int dry_run(platform::Env& folder, const std::string& shown_folder, const std::string& real_path,
            Backups& backups, Dialog& dialog, bool verbose, FolderResult* result,
            const std::string& names_under) {
  int err = 0;
  std::unique_ptr<platform::ScratchFolder> scratch = platform::ScratchFolder::make(real_path, &err);
  if (!scratch) {
    const std::string text = format_message(
        message::kNoPreviewFolder, {quote_name(platform::temporary_folder()), std::strerror(err)});
    folder.write_error(text + "\n");
    if (result != nullptr) result->set_error(without_program_name(text));
    return kStatusFailed;
  }
  return dry_run_in(folder, scratch->env(), shown_folder, backups, dialog, verbose, result,
                    names_under);
}

int dry_run_in(platform::Env& folder, platform::Env& scratch, const std::string& shown_folder,
               Backups& backups, Dialog& dialog, bool verbose, FolderResult* result,
               const std::string& names_under) {
  platform::OverlayEnv overlay(folder, scratch);
  // With a result to give, each output is compared as the run replaces it.
  std::optional<OutputWatch> watched;
  if (result != nullptr) watched.emplace(overlay, *result);
  platform::Env& viewed = watched ? static_cast<platform::Env&>(*watched) : overlay;
  BackupEnv kept(viewed, backups);
  // The setup files the run would merge from are chosen once the folder is
  // held, where a run keeps its backups; a preview writes no state (and
  // needs none: without one it merges as a first run would).
  const RunHooks hooks{[&](Engine& db) { backups.choose(db); },
                       {},
                       {},
                       backups.new_defaults().applies() || verbose || result != nullptr
                           ? &backups.new_defaults()
                           : nullptr};
  const int status =
      reported_run(kept, overlay, dialog, shown_folder, hooks, verbose, result, &backups);
  try {
    // --check alone shows nothing: the status tells.
    if (result != nullptr && !result->writes_json()) return status;
    JsonLine* json = result != nullptr ? result->begin_diff() : nullptr;
    DiffTarget target(folder, json, result != nullptr ? result->json_output() : nullptr);
    return show_changes(overlay, folder, target, names_under, status, result);
  } catch (const std::bad_alloc&) {
    folder.write_error(out_of_memory_text());
    return kStatusFailed;
  }
}

}  // namespace confmerge
