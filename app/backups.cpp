#include "app/backups.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "app/file_bytes.h"
#include "app/state_paths.h"
#include "engine/failure.h"
#include "platform/dos_error.h"
#include "platform/names.h"
#include "platform/posix_env.h"

namespace confmerge {

namespace {

// The failures of the state, as the failure report names them.
constexpr std::string_view kStateSubsystem = "BACKUP";
constexpr int kKeepFailed = 1001;    // the outputs kept at the start
constexpr int kSetupFailed = 1002;   // a setup file kept
constexpr int kRecordFailed = 1003;  // what the run wrote

std::string generation_file(long long generation, std::string_view what) {
  return "g" + std::to_string(generation) + "." + std::string(what);
}

// The generation UNDO names, or 0.
long long undo_generation(platform::Env& state) {
  std::string text;
  if (read_all(state, "UNDO", &text) != 0) return 0;
  try {
    return std::stoll(text);
  } catch (...) {
    return 0;
  }
}

// An output as it is now in the folder: absent unless a plain file.
// errno value or 0 (a lock conflict: another program holds it).
int read_output(platform::Env& folder, const std::string& folder_path, std::string_view name,
                OutputFile* out) {
  *out = OutputFile{};
  platform::FoundEntry found;
  int err = 0;
  if (!folder.find_first(name, platform::Env::Admit::FilesOnly, &found, &err)) return err;
  if (int e = read_all(folder, found.name, &out->bytes)) return e;
  out->present = true;
  out->mode = file_mode(folder_path + "/" + found.name).value_or(0644);
  return 0;
}

struct RecordLine {
  std::string name;
  bool present = false;
  unsigned mode = 0;
  bool ours = false;  // it was then what the run before had written
};

std::vector<RecordLine> parse_record(const std::string& text) {
  std::vector<RecordLine> lines;
  std::istringstream in(text);
  std::string state, mode, name, ours;
  while (in >> state >> mode >> name >> ours) {
    RecordLine line{name, state == "present", 0, ours == "ours"};
    if (line.present) line.mode = static_cast<unsigned>(std::stoul(mode, nullptr, 8));
    if (!output_named(name).empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string_view output_named(std::string_view name) {
  for (std::string_view output : kOutputs)
    if (platform::equal_folded(name, output)) return output;
  return {};
}

Backups::Backups(platform::Env& folder, std::string folder_path, std::string state_path, bool dry)
    : folder_(folder),
      folder_path_(std::move(folder_path)),
      state_path_(std::move(state_path)),
      dry_(dry),
      state_(platform::make_posix_env(state_path_.empty() ? "/nonexistent" : state_path_)) {}

Backups::~Backups() = default;

void Backups::commit(std::string_view name, std::string_view bytes, int subcode) {
  const std::string temp = "." + std::string(name) + ".new";
  for (;;) {
    int err = make_folders(state_path_);
    // The state folder may have been made just now: look at it afresh.
    if (err == 0 && !state_made_) {
      state_ = platform::make_posix_env(state_path_);
      state_made_ = true;
    }
    if (err == 0) err = replace_file(*state_, name, temp, bytes);
    if (err == 0) return;
    FailureRecord failure = make_failure(gen::kWrite, kStateSubsystem, subcode, true, false);
    failure.file_name = (state_path_.empty() ? "$XDG_STATE_HOME/confmerge" : state_path_) + "/" +
                        std::string(name);
    failure.os_code = platform::dos_error(err, true);
    db_->raise(failure);  // Retry: try again; Quit ends the run here
  }
}

void Backups::read_outputs() {
  for (std::string_view name : kOutputs) {
    OutputFile file;
    // An output another program holds is left alone by the run: nothing to
    // keep for it.
    if (read_output(folder_, folder_path_, name, &file) == 0)
      before_.emplace(std::string(name), std::move(file));
  }
}

void Backups::choose() {
  read_outputs();
  for (std::string_view name : kSetupFiles) {
    auto it = before_.find(name);
    if (it == before_.end() || !it->second.present) continue;
    const std::string setup = "setup." + std::string(name);
    std::string wrote, kept;
    if (read_all(*state_, "wrote." + std::string(name), &wrote) == 0 &&
        wrote == it->second.bytes && read_all(*state_, setup, &kept) == 0)
      substitutes_.emplace(std::string(name), setup);
  }
}

void Backups::keep(Engine& db) {
  db_ = &db;
  choose();
  previous_ = undo_generation(*state_);
  generation_ = previous_ + 1;
  std::string record;
  for (const auto& [name, file] : before_) {
    std::string wrote;
    const bool ours = file.present && read_all(*state_, "wrote." + name, &wrote) == 0 &&
                      wrote == file.bytes;
    if (file.present) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", file.mode);
      record += "present " + std::string(mode) + " " + name + (ours ? " ours\n" : " -\n");
      commit(generation_file(generation_, "before." + name), file.bytes, kKeepFailed);
    } else {
      record += "absent - " + name + " -\n";
    }
  }
  commit(generation_file(generation_, "record"), record, kKeepFailed);
  commit("folder", folder_path_ + "\n", kKeepFailed);
  // The setup wrote the file anew (or the user edited it): it is the new
  // file from now on.
  for (std::string_view name : kSetupFiles) {
    auto it = before_.find(name);
    if (it == before_.end() || !it->second.present || substitutes_.count(name) != 0) continue;
    commit("setup." + std::string(name), it->second.bytes, kSetupFailed);
  }
}

std::string Backups::substitute_for(std::string_view name) const {
  std::string_view output = output_named(name);
  if (output.empty()) return "";
  auto it = substitutes_.find(output);
  return it == substitutes_.end() ? "" : it->second;
}

void Backups::before_replace(std::string_view name, std::string_view fresh) {
  if (dry_ || db_ == nullptr) return;
  std::string_view output = output_named(name);
  auto it = before_.find(output);
  const bool changes = it == before_.end() || !it->second.present || it->second.bytes != fresh;
  if (changes && !promoted_) {
    commit("UNDO", std::to_string(generation_) + "\n", kRecordFailed);
    promoted_ = true;
    // The generation before is no longer reachable.
    if (previous_ > 0) {
      state_->erase(generation_file(previous_, "record"));
      for (std::string_view o : kOutputs)
        state_->erase(generation_file(previous_, "before." + std::string(o)));
    }
  }
  commit("wrote." + std::string(output), fresh, kRecordFailed);
}

int undo_last_run(platform::Env& folder, const std::string& folder_path,
                  const std::string& state_path, const std::string& folder_shown) {
  auto say = [&](const std::string& text) { folder.write_error("confmerge: " + text + "\n"); };
  int err = 0;
  std::unique_ptr<platform::FolderLock> lock = folder.lock_folder(&err);
  if (!lock) {
    say("cannot undo in " + folder_shown + ": " +
        (err == platform::kLockConflict ? std::string("another run holds the folder")
                                        : std::string(std::strerror(err))));
    return 1;
  }
  std::unique_ptr<platform::Env> state = platform::make_posix_env(state_path);
  const long long generation = undo_generation(*state);
  std::string record_text;
  if (generation == 0 || read_all(*state, generation_file(generation, "record"), &record_text) != 0) {
    say("nothing to undo in " + folder_shown);
    return 1;
  }

  // Decide for every output before touching any.
  struct Step {
    RecordLine line;
    std::string before;
  };
  std::vector<Step> steps;
  std::vector<std::string> edited;
  for (const RecordLine& line : parse_record(record_text)) {
    OutputFile now;
    int e = read_output(folder, folder_path, line.name, &now);
    Step step{line, {}};
    if (line.present &&
        (e = read_all(*state, generation_file(generation, "before." + line.name), &step.before))) {
      say("cannot undo: the copy of " + line.name + " kept in " + state_path + " cannot be read: " +
          std::strerror(e));
      return 1;
    }
    if (now.present == line.present && (!now.present || now.bytes == step.before)) continue;
    std::string wrote;
    if (read_all(*state, "wrote." + line.name, &wrote) == 0 && now.present && now.bytes == wrote) {
      steps.push_back(std::move(step));
      continue;
    }
    edited.push_back(line.name);
  }
  if (!edited.empty()) {
    std::string names;
    for (const std::string& n : edited) names += (names.empty() ? "" : ", ") + n;
    say("cannot undo: " + names + (edited.size() == 1 ? " was" : " were") +
        " changed since the last run wrote " + (edited.size() == 1 ? "it" : "them") +
        "; nothing was changed");
    return 1;
  }

  for (const Step& step : steps) {
    const std::string& name = step.line.name;
    if (!step.line.present) {
      if (!folder.erase(name)) {
        say("cannot remove " + name + " in " + folder_shown);
        return 1;
      }
      continue;
    }
    const std::string temp = "." + name + ".cmundo";
    int e = 0;
    std::unique_ptr<platform::File> out = folder.create_beside(name, temp, &e);
    if (out) {
      if (!step.before.empty()) {
        platform::IoResult w = out->write_at(0, step.before.data(), step.before.size());
        if (w.bytes != step.before.size()) e = w.error != 0 ? w.error : ENOSPC;
      }
      // The mode it had, set before the rename makes it the user's file.
      if (e == 0) e = set_file_mode(folder_path + "/" + temp, step.line.mode);
      if (e == 0) e = out->sync();
      out.reset();
      if (e == 0) e = folder.rename_over(temp, name);
      if (e != 0) folder.erase(temp);
      if (e == 0) e = folder.sync_folder();
    }
    if (e != 0) {
      say("cannot put back " + name + " in " + folder_shown + ": " + std::strerror(e));
      return 1;
    }
  }
  // What the last run wrote is now what the run before it wrote, when the
  // file put back was that; otherwise the file is the user's or the setup's.
  for (const Step& step : steps) {
    const std::string wrote = "wrote." + step.line.name;
    if (!step.line.ours || replace_file(*state, wrote, "." + wrote + ".new", step.before) != 0)
      state->erase(wrote);
  }
  state->erase("UNDO");
  state->erase(generation_file(generation, "record"));
  for (std::string_view o : kOutputs) state->erase(generation_file(generation, "before." + std::string(o)));
  state->sync_folder();
  return 0;
}

}  // namespace confmerge
