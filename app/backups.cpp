#include "app/backups.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "app/failure_catalogue.h"
#include "app/file_bytes.h"
#include "app/state_paths.h"
#include "engine/failure.h"
#include "platform/dos_error.h"
#include "platform/names.h"
#include "platform/posix_env.h"

namespace confmerge {

namespace {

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

// An output as it is now in the folder, open for reading: absent unless a
// plain file. errno value or 0 (a lock conflict: another program holds it).
int open_output(platform::Env& folder, const std::string& folder_path, std::string_view name,
                OutputFile* out) {
  *out = OutputFile{};
  platform::FoundEntry found;
  int err = 0;
  if (!folder.find_first(name, platform::Env::Admit::FilesOnly, &found, &err)) return err;
  out->file = folder.open_shared(found.name, &err);
  if (!out->file) return err != 0 ? err : ENOENT;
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

int Backups::commit(std::string_view name, const ByteSource& bytes, const Failure& failure) {
  const std::string temp = "." + std::string(name) + ".new";
  for (;;) {
    int err = make_folders(state_path_);
    // The state folder may have been made just now: look at it afresh.
    if (err == 0 && !state_made_) {
      state_ = platform::make_posix_env(state_path_);
      state_made_ = true;
    }
    bool source_failed = false;
    if (err == 0) err = replace_file(*state_, name, temp, bytes, &source_failed);
    if (err == 0) return 0;
    // What could not be read is the caller's to handle; the state is as it was.
    if (source_failed) return err;
    const std::string path =
        (state_path_.empty() ? "$XDG_STATE_HOME/confmerge" : state_path_) + "/" + std::string(name);
    // Retry: try again; Quit ends the run here.
    db_->raise(failure, kQuitRetry, {.file_name = path, .os_code = platform::dos_error(err, true)});
  }
}

void Backups::look() {
  for (std::string_view name : kOutputs) {
    OutputFile file;
    // An output another program holds is left alone by the run: nothing to
    // keep for it.
    if (open_output(folder_, folder_path_, name, &file) != 0) continue;
    // Whether it is still what the last run wrote decides which file the
    // merge reads as the new one, so a comparison that fails is said (Retry
    // compares again), never taken for a difference. A preview has nobody
    // to tell: it takes the file as it is.
    for (int err = 0;;) {
      file.ours = file.present && same_bytes(*file.file, *state_, "wrote." + std::string(name), &err);
      if (err == 0 || db_ == nullptr) break;
      db_->raise(backup::kKeepRead, kQuitRetry,
                 {.file_name = name, .os_code = platform::dos_error(err, false)});
    }
    before_.emplace(std::string(name), std::move(file));
  }
  for (std::string_view name : kSetupFiles) {
    auto it = before_.find(name);
    if (it == before_.end() || !it->second.ours) continue;
    const std::string setup = "setup." + std::string(name);
    int err = 0;
    if (state_->open_shared(setup, &err) != nullptr) substitutes_.emplace(std::string(name), setup);
  }
}

void Backups::choose() {
  look();
  for (auto& [name, file] : before_) file.file.reset();
}

void Backups::keep(Engine& db) {
  db_ = &db;
  look();
  previous_ = undo_generation(*state_);
  generation_ = previous_ + 1;
  std::string record;
  for (auto it = before_.begin(); it != before_.end();) {
    const std::string name = it->first;
    OutputFile& file = it->second;
    if (!file.present) {
      record += "absent - " + name + " -\n";
      ++it;
      continue;
    }
    // An output that cannot be read to its end cannot be kept: that is said
    // before anything is replaced (Retry reads it again from its start;
    // Quit ends the run here).
    for (;;) {
      const int err =
          commit(generation_file(generation_, "before." + name), *file.file, backup::kKeepWrite);
      if (err == 0) break;
      db.raise(backup::kKeepRead, kQuitRetry,
               {.file_name = name, .os_code = platform::dos_error(err, false)});
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", file.mode);
    record += "present " + std::string(mode) + " " + name + (file.ours ? " ours\n" : " -\n");
    ++it;
  }
  commit(generation_file(generation_, "record"), record, backup::kKeepWrite);
  commit("folder", folder_path_ + "\n", backup::kKeepWrite);
  // The setup wrote the file anew (or the user edited it): it is the new
  // file from now on.
  for (std::string_view name : kSetupFiles) {
    auto it = before_.find(name);
    if (it == before_.end() || !it->second.present || substitutes_.count(name) != 0) continue;
    commit("setup." + std::string(name), *it->second.file, backup::kSetupWrite);
  }
  // The merges open the outputs themselves.
  for (auto& [name, file] : before_) file.file.reset();
}

std::string Backups::substitute_for(std::string_view name) const {
  std::string_view output = output_named(name);
  if (output.empty()) return "";
  auto it = substitutes_.find(output);
  return it == substitutes_.end() ? "" : it->second;
}

int Backups::before_replace(std::string_view name, platform::File& fresh) {
  if (dry_ || db_ == nullptr) return 0;
  const std::string output(output_named(name));
  auto it = before_.find(output);
  // An output nothing was kept of (another program held it, or it could not
  // be looked at) is not replaced: the run leaves it as it was, as it leaves
  // one another program holds.
  if (it == before_.end()) return platform::kLockConflict;
  // The copy kept at the start is the output as the run found it.
  const bool changes =
      !it->second.present ||
      !same_bytes(fresh, *state_, generation_file(generation_, "before." + output));
  if (changes && !promoted_) {
    commit("UNDO", std::to_string(generation_) + "\n", backup::kRecordWrite);
    promoted_ = true;
    // The generation before is no longer reachable.
    if (previous_ > 0) {
      state_->erase(generation_file(previous_, "record"));
      for (std::string_view o : kOutputs)
        state_->erase(generation_file(previous_, "before." + std::string(o)));
    }
  }
  return commit("wrote." + output, fresh, backup::kRecordWrite);
}

int undo_last_run(platform::Env& folder, const std::string& folder_path,
                  const std::string& state_path, const std::string& folder_shown) {
  auto say = [&](std::string_view pattern, std::initializer_list<std::string_view> values) {
    folder.write_error(format_message(pattern, values) + "\n");
  };
  int err = 0;
  std::unique_ptr<platform::FolderLock> lock = folder.lock_folder(&err);
  if (!lock) {
    if (err == platform::kLockConflict)
      say(message::kUndoFolderHeld, {folder_shown});
    else
      say(message::kUndoCannotHold, {folder_shown, std::strerror(err)});
    return 1;
  }
  std::unique_ptr<platform::Env> state = platform::make_posix_env(state_path);
  const long long generation = undo_generation(*state);
  std::string record_text;
  if (generation == 0 || read_all(*state, generation_file(generation, "record"), &record_text) != 0) {
    say(message::kNothingToUndo, {folder_shown});
    return 1;
  }

  // Decide for every output before touching any.
  struct Step {
    RecordLine line;
    std::unique_ptr<platform::File> before;  // the copy kept in the state
  };
  std::vector<Step> steps;
  std::vector<std::string> edited;
  for (const RecordLine& line : parse_record(record_text)) {
    Step step{line, nullptr};
    int e = 0;
    const std::string kept = generation_file(generation, "before." + line.name);
    if (line.present && !(step.before = state->open_shared(kept, &e))) {
      say(message::kUndoCopyUnreadable,
          {line.name, state_path, std::strerror(e != 0 ? e : ENOENT)});
      return 1;
    }
    // Open only while it is compared: the restore replaces it.
    OutputFile now;
    open_output(folder, folder_path, line.name, &now);
    if (now.present == line.present && (!now.present || same_bytes(*now.file, *step.before)))
      continue;
    if (now.present && same_bytes(*now.file, *state, "wrote." + line.name)) {
      steps.push_back(std::move(step));
      continue;
    }
    edited.push_back(line.name);
  }
  if (!edited.empty()) {
    std::string names;
    for (const std::string& n : edited) names += (names.empty() ? "" : ", ") + n;
    say(edited.size() == 1 ? message::kUndoOneEdited : message::kUndoSomeEdited, {names});
    return 1;
  }

  for (const Step& step : steps) {
    const std::string& name = step.line.name;
    if (!step.line.present) {
      if (!folder.erase(name)) {
        say(message::kCannotRemove, {name, folder_shown});
        return 1;
      }
      continue;
    }
    const std::string temp = "." + name + ".cmundo";
    int e = 0;
    std::unique_ptr<platform::File> out = folder.create_beside(name, temp, &e);
    if (out) {
      bool source_failed = false;
      e = ByteSource(*step.before).write_to(*out, &source_failed);
      // The mode it had, set before the rename makes it the user's file.
      if (e == 0) e = set_file_mode(folder_path + "/" + temp, step.line.mode);
      if (e == 0) e = out->sync();
      out.reset();
      if (e == 0) e = folder.rename_over(temp, name);
      if (e != 0) folder.erase(temp);
      if (e == 0) e = folder.sync_folder();
    }
    if (e != 0) {
      say(message::kCannotPutBack, {name, folder_shown, std::strerror(e)});
      return 1;
    }
  }
  // What the last run wrote is now what the run before it wrote, when the
  // file put back was that; otherwise the file is the user's or the setup's.
  for (const Step& step : steps) {
    const std::string wrote = "wrote." + step.line.name;
    if (!step.line.ours ||
        replace_file(*state, wrote, "." + wrote + ".new", ByteSource(*step.before)) != 0)
      state->erase(wrote);
  }
  steps.clear();
  state->erase("UNDO");
  state->erase(generation_file(generation, "record"));
  for (std::string_view o : kOutputs) state->erase(generation_file(generation, "before." + std::string(o)));
  state->sync_folder();
  return 0;
}

}  // namespace confmerge
