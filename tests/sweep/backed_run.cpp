#include "sweep/backed_run.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>

#include "app/cli.h"
#include "app/digest.h"
#include "app/state_paths.h"
#include "app/state_record.h"
#include "platform/mem_env.h"
#include "platform/posix_env.h"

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

}  // namespace

BackedRun::BackedRun(std::string folder_path)
    : folder_path_(std::move(folder_path)), state_(make_posix_backend()) {}

Entry BackedRun::entry() {
  return [this](platform::Env& folder, Dialog& dialog) {
    state_->reset(start_);
    // The state root: the user's own, closed to others.
    platform::MemEnv root;
    auto state = platform::make_posix_env(state_->path());
    StatePlace place;
    place.root = &root;
    place.folder = state.get();
    place.root_path = "/state";
    place.folder_path = state_->path();
    place.real_path = folder_path_;
    place.version = program_version();
    return merge_run(folder, dialog, "FOLDER", place, /*verbose=*/false);
  };
}

Check BackedRun::check(Files before) {
  return [this, before = std::move(before)](const Outcome& o, std::vector<std::string>* why) {
    const Files state = state_->files();
    Record record;
    const bool recorded = newest_record(state, &record);
    for (const char* name : kOutputs) {
      const std::optional<std::string> was = entry_of(before, name);
      const std::optional<std::string> now = entry_of(o.after, name);
      if (now == was) continue;
      const std::string n = name;
      if (!recorded || record.before.count(n) == 0) {
        why->push_back(n + " was changed, but no record names it");
        continue;
      }
      const OutputBefore& kept = record.before.at(n);
      const bool as_before =
          was ? kept.kind == OutputBefore::Kind::File && entry_of(state, kept.copy) == was
              : kept.kind == OutputBefore::Kind::Absent;
      if (!as_before) why->push_back(n + " was changed, but the copy kept of it is not as it was before");
      auto wrote = record.wrote.find(n);
      if (now && (wrote == record.wrote.end() || wrote->second != digest_of(*now)))
        why->push_back(n + " was changed, but the record does not name what it is now");
    }
  };
}

SecondRun second_run(Backend& backend, BackedRun& backed, const Files& before) {
  backed.set_state({});
  Harness first(backend, before, backed.entry());
  SecondRun second;
  second.folder = first.run(FaultPlan{}, Answers::Default).outcome.after;
  second.state = backed.state();
  std::string& bak = second.folder["CONFIG.BAK"];
  bak += "\r\nLINS = 44\r\n";
  return second;
}

}  // namespace confmerge::sweep
