#include "sweep/backed_run.h"

#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>

#include "app/cli.h"

namespace confmerge::sweep {

namespace {

// The line of `record` about `name`: "present MODE NAME ours|-" or
// "absent - NAME -"; "" when there is none.
std::string record_state(const std::string& record, const std::string& name) {
  std::istringstream in(record);
  std::string state, mode, n, ours;
  while (in >> state >> mode >> n >> ours)
    if (n == name) return state;
  return {};
}

}  // namespace

BackedRun::BackedRun(std::string folder_path)
    : folder_path_(std::move(folder_path)), state_(make_posix_backend()) {}

Entry BackedRun::entry() {
  return [this](platform::Env& folder, Dialog& dialog) {
    state_->reset(start_);
    return merge_run(folder, dialog, "FOLDER", folder_path_, state_->path(), /*verbose=*/false);
  };
}

Check BackedRun::check(Files before) {
  return [this, before = std::move(before)](const Outcome& o, std::vector<std::string>* why) {
    const Files state = state_->files();
    const std::optional<std::string> undo = entry_of(state, "UNDO");
    const std::string generation =
        undo ? std::to_string(std::atoll(undo->c_str())) : std::string("?");
    const std::string record = entry_of(state, "g" + generation + ".record").value_or("");
    for (const char* name : kOutputs) {
      const std::optional<std::string> was = entry_of(before, name);
      const std::optional<std::string> now = entry_of(o.after, name);
      if (now == was) continue;
      const std::string n = name;
      const std::string kept = record_state(record, n);
      if (!undo || kept.empty()) {
        why->push_back(n + " was changed, but the generation UNDO names (" + generation +
                       ") has no record of it");
        continue;
      }
      if (was ? kept != "present" ||
                    entry_of(state, "g" + generation + ".before." + n) != was
              : kept != "absent")
        why->push_back(n + " was changed, but the copy kept of it is not as it was before");
      if (now && entry_of(state, "wrote." + n) != now)
        why->push_back(n + " was changed, but wrote." + n + " does not hold what it is now");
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
