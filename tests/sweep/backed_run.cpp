#include "sweep/backed_run.h"

#include <optional>
#include <utility>
#include <vector>

#include "app/backups.h"
#include "app/cli.h"
#include "app/digest.h"
#include "app/dry_run.h"
#include "app/state_paths.h"
#include "app/state_record.h"
#include "app/undo.h"
#include "platform/mem_env.h"

namespace confmerge::sweep {

namespace {

// The newest record of a state folder's files, read; false when none reads.
bool newest_record(const Files& state, Record* out) {
  long long newest = 0;
  for (const auto& [name, bytes] : state) {
    const long long g = generation_of(name);
    std::string why;
    Record r;
    if (g > newest && name == record_file(g) && parse_record(bytes, &r, &why)) {
      newest = g;
      *out = std::move(r);
    }
  }
  return newest > 0;
}

// The state's place for a run: `state` as the state folder, under a root
// that is the user's own and closed to others.
struct Place {
  platform::MemEnv root;
  StatePlace place;
  Place(platform::Env* state, const std::string& folder_path) {
    place.root = &root;
    place.folder = state;
    place.root_path = "/state";
    place.folder_path = "/state/folder";
    place.real_path = folder_path;
    place.version = program_version();
  }
};

// The outputs of `files` alone.
Files outputs_of(const Files& files) {
  Files out;
  for (const char* name : kOutputs)
    if (auto bytes = entry_of(files, name)) out[name] = *bytes;
  return out;
}

// Every output the run changed was kept first (see the header).
void check_state(const Files& before, const RunRecord& r, std::vector<std::string>* why) {
  Record record;
  const bool recorded = newest_record(r.state_after, &record);
  for (const char* name : kOutputs) {
    const std::optional<std::string> was = entry_of(before, name);
    const std::optional<std::string> now = entry_of(r.outcome.after, name);
    if (now == was) continue;
    const std::string n = name;
    if (!recorded || record.before.count(n) == 0) {
      why->push_back(n + " was changed, but no record names it");
      continue;
    }
    const OutputBefore& kept = record.before.at(n);
    const bool as_before =
        was ? kept.kind == OutputBefore::Kind::File && entry_of(r.state_after, kept.copy) == was
            : kept.kind == OutputBefore::Kind::Absent;
    if (!as_before)
      why->push_back(n + " was changed, but the copy kept of it is not as it was before");
    auto wrote = record.wrote.find(n);
    if (now && (wrote == record.wrote.end() || wrote->second != digest_of(*now)))
      why->push_back(n + " was changed, but the record does not name what it is now");
  }
}

// What follows a run (see the header): `reference`, the outputs a clean run
// from the world's start comes to; `befores`, the outputs as they were
// before each run so far, the world's last first.
void check_what_follows(Harness& harness, const BackedRuns& runs, const Files& reference,
                        const std::vector<Files>& befores, const RunRecord& r,
                        std::vector<std::string>* why) {
  const RunRecord next = harness.run_from(r.outcome.after, r.state_after, runs.run_entry());
  if (next.outcome.status != 0)
    why->push_back("a clean run after it ended with status " + std::to_string(next.outcome.status) +
                   ": " + next.error_output);
  else if (outputs_of(next.outcome.after) != reference)
    why->push_back("a clean run after it does not come to what a clean run from the start does");

  const RunRecord undo = harness.run_from(r.outcome.after, r.state_after, runs.undo_entry());
  const Files now = outputs_of(undo.outcome.after);
  bool coherent = false;
  for (const Files& b : befores) coherent = coherent || now == b;
  if (undo.outcome.status == 0) {
    if (!coherent)
      why->push_back("a clean --undo after it leaves outputs not as before any one run");
  } else if (undo.outcome.status == 1) {
    if (undo.error_output.find("nothing to undo") == std::string::npos || now != befores.front())
      why->push_back("a clean --undo after it ended with status 1: " + undo.error_output);
  } else {
    why->push_back("a clean --undo after it ended with status " +
                   std::to_string(undo.outcome.status));
  }
}

}  // namespace

namespace {

// The active setting lines of a configuration text, in order.
std::vector<std::string> setting_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line.find('=') != std::string::npos && line.rfind("rem", 0) != 0 && line[0] != '#')
      lines.push_back(line);
    start = end;
  }
  return lines;
}

}  // namespace

std::string edited_old_config(const std::string& bak, const std::string& config) {
  // The first setting goes (merged into the last result instead of the
  // setup's file, it would stay), and the setup's second setting gets a
  // value of the user's.
  std::string edited = bak;
  const std::vector<std::string> old_settings = setting_lines(bak);
  if (!old_settings.empty())
    edited.erase(edited.find(old_settings.front()), old_settings.front().size());
  const std::vector<std::string> new_settings = setting_lines(config);
  const std::string line = new_settings.size() > 1 ? new_settings[1] : "LINS = 1";
  std::string key = line.substr(0, line.find('='));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  return edited + "\r\n" + key + " = 44\r\n";
}

Check backed_check(const BackedRuns& runs, Files before, Files reference,
                   std::vector<Files> befores) {
  return [&runs, before = std::move(before), reference = std::move(reference),
          befores = std::move(befores)](Harness& h, const RunRecord& r,
                                        std::vector<std::string>* why) {
    check_state(before, r, why);
    check_what_follows(h, runs, reference, befores, r, why);
  };
}

Files outputs_in(const Files& files) {
  return outputs_of(files);
}

BackedRuns::BackedRuns(std::string folder_path) : folder_path_(std::move(folder_path)) {}

Entry BackedRuns::run_entry() const {
  return [path = folder_path_](platform::Env& folder, platform::Env* state, Dialog& dialog) {
    Place at(state, path);
    return merge_run(folder, dialog, "FOLDER", at.place, /*verbose=*/false);
  };
}

Entry BackedRuns::undo_entry() const {
  return [path = folder_path_](platform::Env& folder, platform::Env* state, Dialog& dialog) {
    Place at(state, path);
    return undo_last_run(folder, dialog, at.place, ".", "FOLDER");
  };
}

Entry BackedRuns::dry_entry() const {
  return [path = folder_path_](platform::Env& folder, platform::Env* state, Dialog& dialog) {
    Place at(state, path);
    Backups backups(folder, at.place, /*dry=*/true);
    // The preview's private folder, in memory and beneath the faults: what
    // is swept is every call it makes of the folder (its checks before
    // each change among them) and of the state.
    platform::MemEnv scratch;
    return dry_run_in(folder, scratch, "FOLDER", backups, dialog, /*verbose=*/false);
  };
}

std::vector<Scenario> BackedRuns::scenarios(Backend& folder, Backend& state,
                                            const Files& before) const {
  // The worlds, each made by an undisturbed run from the one before.
  Harness maker(folder, before, run_entry(), {}, &state, {});
  const RunRecord first = maker.run_from(before, {}, run_entry());
  Files second_folder = first.outcome.after;
  second_folder["CONFIG.BAK"] =
      edited_old_config(second_folder.at("CONFIG.BAK"), before.at("CONFIG.TXT"));
  const RunRecord second = maker.run_from(second_folder, first.state_after, run_entry());

  const Files original = outputs_of(before);
  const Files once = outputs_of(first.outcome.after);
  const Files twice = outputs_of(second.outcome.after);
  const BackedRuns& self = *this;
  auto follows = [&self](Files reference, std::vector<Files> befores) -> Check {
    return [&self, reference = std::move(reference), befores = std::move(befores)](
               Harness& h, const RunRecord& r, std::vector<std::string>* why) {
      check_what_follows(h, self, reference, befores, r, why);
    };
  };
  // The diff an undisturbed preview of the second run's world shows: a
  // preview that ends with status 0, having read every input and met no
  // output held, shows exactly that.
  const RunRecord clean_preview = maker.run_from(second_folder, first.state_after, dry_entry());
  auto previewed = [full_diff = clean_preview.output](Files state_before, Check then) -> Check {
    return [full_diff, state_before = std::move(state_before), then = std::move(then)](
               Harness& h, const RunRecord& r, std::vector<std::string>* why) {
      if (r.state_after != state_before) why->push_back("the dry run changed the state");
      if (full_diff.empty()) why->push_back("the undisturbed dry run shows no diff");
      const bool read_all = r.outcome.emptied == 0 && r.inputs_met_holder == 0;
      if (r.outcome.status == 0 && read_all && r.outcome.held_outputs == 0 && r.output != full_diff)
        why->push_back("the dry run ended with status 0 without the full diff");
      then(h, r, why);
    };
  };
  std::vector<Scenario> out;
  out.push_back(
      {"first run", before, {}, run_entry(), backed_check(*this, before, once, {original})});
  out.push_back({"second run", second_folder, first.state_after, run_entry(),
                 backed_check(*this, second_folder, twice, {once, original})});
  out.push_back({"undo", first.outcome.after, first.state_after, undo_entry(),
                 follows(once, {original}), false, /*merges=*/false});
  out.push_back({"dry run", second_folder, first.state_after, dry_entry(),
                 previewed(first.state_after, follows(twice, {once, original})), true});
  return out;
}

}  // namespace confmerge::sweep
