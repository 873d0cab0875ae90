#include "app/backups.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "app/failure_catalogue.h"
#include "app/file_bytes.h"
#include "app/output_look.h"
#include "app/remake.h"
#include "app/state_paths.h"
#include "engine/failure.h"

namespace confmerge {

namespace {

using backup::kKeepOutput;
using backup::kOldFile;
using backup::kSetupCopy;

// The input whose change tells that the setup has run again since, for
// each output: the setup moves its file to this name.
std::string_view old_file_of(std::string_view output) {
  return output == "AUTOEXEC.TXT" ? "AUTOEXEC.BAK" : "CONFIG.BAK";
}

// The setup file an output is made from.
std::string_view setup_file_of(std::string_view output) {
  return output == "AUTOEXEC.TXT" ? "AUTOEXEC.TXT" : "CONFIG.TXT";
}

// The record's word for --three-way among the run's options.
constexpr std::string_view kThreeWayOption = "three-way";

}  // namespace

Backups::Backups(platform::Env& folder, StatePlace place, bool dry, bool three_way)
    : folder_(folder), store_(std::move(place)), dry_(dry), new_defaults_(three_way) {
  if (three_way) record_.options.emplace_back(kThreeWayOption);
}

Backups::~Backups() = default;

// Looks at each output as the run finds it; with `copy`, keeps a copy of it
// in the state as it is read (committed only if the run comes to replace
// an output: before_replace()).
void Backups::look(Engine& db, bool copy) {
  OutputsNow now;
  for (std::string_view name : kOutputs) {
    Output out;
    std::string copy_name;
    if (copy) {
      copy_name = before_file(generation_, name);
      // Made fresh (an earlier attempt's file of that name goes), private.
      out.kept =
          keep_trying(db, kKeepOutput.as(gen::kCreate), store_.shown(copy_name), true, true, [&] {
            int error = 0;
            out.copy = store_.files().create_exclusive(copy_name, &error);
            return out.copy ? 0 : error != 0 ? error : EIO;
          });
    }
    // A setup file that cannot be looked at is not given up: without it,
    // whether the merge must read the kept setup file is not known, and the
    // other outputs would be made from the wrong one.
    const bool setup_file =
        std::find(kSetupFiles.begin(), kSetupFiles.end(), name) != kSetupFiles.end();
    out.now = look_at_output(db, folder_, name, kKeepOutput, /*may_skip=*/!setup_file,
                             out.copy.get(), store_.shown(copy_name));
    // An output another program holds, or whose look was given up, is left
    // as it is: nothing is kept of it, and the run does not replace it.
    if (out.now.held || out.now.skipped) out.kept = false;
    OutputBefore& before = record_.before[std::string(name)];
    if (out.now.held || out.now.skipped) {
      // Not looked at, and not replaced: what the last run knew of it goes
      // on, so that the next run still knows it when it is still that.
      before.kind = OutputBefore::Kind::Unseen;
      before.digest = store_.last_written(name);
    } else {
      before.kind = out.now.kind;
      before.mode = out.now.mode;
      before.link = out.now.link;
      before.digest = out.now.digest;
      before.ours = store_.ours(name, out.now);
    }
    if (out.now.digest && out.kept) {
      before.copy = copy_name;
    } else if (out.copy) {
      // Nothing to keep (absent, no plain file), or not kept after all.
      out.copy.reset();
      store_.files().erase(copy_name);
    }
    if (!out.now.held && !out.now.skipped) now.emplace(std::string(name), out.now);
    outputs_.emplace(std::string(name), std::move(out));
  }
  const Record* back = store_.undo_target(now);
  record_.undo = back != nullptr ? back->generation : 0;
}

// Where the merge takes each setup file from: the kept one while the output
// is what the last run left there, else the output itself, kept from now on.
void Backups::choose_setup_files(Engine& db) {
  const Record* last = store_.latest();
  for (std::string_view name : kSetupFiles) {
    const Output& out = outputs_.at(std::string(name));
    const OutputBefore& before = record_.before.at(std::string(name));
    const SetupCopy* kept = nullptr;
    if ((before.ours || before.kind == OutputBefore::Kind::Unseen ||
         last_made_.count(name) != 0) &&
        last != nullptr)
      if (auto it = last->setup.find(name); it != last->setup.end()) kept = &it->second;
    if (before.kind == OutputBefore::Kind::Unseen) {
      // Carried on for the next run; this one reads the output as held.
      if (kept != nullptr) record_.setup[std::string(name)] = *kept;
      continue;
    }
    if (kept == nullptr) {
      if (out.kept && !before.copy.empty())
        record_.setup[std::string(name)] = SetupCopy{before.copy, *before.digest};
      continue;
    }
    // Read whole once and checked: the merge must not take a damaged file,
    // nor a missing or unreadable one for "no copy".
    for (;;) {
      Digest digest;
      const bool read =
          keep_trying(db, kSetupCopy.as(gen::kRead), store_.shown(kept->file), false, false, [&] {
            int error = 0;
            std::unique_ptr<platform::File> file = store_.files().open_shared(kept->file, &error);
            if (!file) return error != 0 ? error : ENOENT;
            return digest_file(*file, &digest);
          });
      if (read && digest == kept->digest) break;
      db.raise(kSetupCopy.as(gen::kCorruption), kQuitRetry,
               {.file_name = store_.shown(kept->file)});
    }
    substitutes_.emplace(std::string(name), kept->file);
    record_.setup[std::string(name)] = *kept;
  }
}

// CONFIG.BAK or AUTOEXEC.BAK as this run reads it: absent, its digest, or
// unknown (another program holds it, or reading it was given up).
InputRead Backups::read_old_file(Engine& db, std::string_view name) {
  InputRead in;
  keep_trying(db, kOldFile.as(gen::kRead), std::string(name), /*may_skip=*/true, false, [&] {
    in = InputRead{};
    platform::FoundEntry found;
    int error = 0;
    if (!folder_.find_first(name, platform::Env::Admit::FilesOnly, &found, &error)) {
      if (error == 0) in.kind = InputRead::Kind::Absent;
      return error;
    }
    std::unique_ptr<platform::File> file = folder_.open_shared(found.name, &error);
    if (!file) return error == platform::kLockConflict ? 0 : error != 0 ? error : EIO;
    if (const int e = digest_file(*file, &in.digest)) return e;
    in.kind = InputRead::Kind::Read;
    return 0;
  });
  return in;
}

// The outputs that may hold the user's edits: the last run left a known
// merge there, the setup has not run since, and the setup file it is made
// from is kept.
void Backups::find_edits(Engine& db) {
  for (std::string_view name : kOldFiles) record_.read[std::string(name)] = read_old_file(db, name);
  const Record* last = store_.latest();
  if (last == nullptr) return;
  for (std::string_view name : kOutputs) {
    const OutputNow& now = outputs_.at(std::string(name)).now;
    // An empty output holds no line to keep: it is taken as before, for the
    // setup's new file, as a read of it given up takes it.
    if (now.held || now.skipped || now.kind != OutputBefore::Kind::File ||
        now.digest == digest_of(""))
      continue;
    const std::string_view old_file = old_file_of(name);
    const InputRead& read = record_.read.at(std::string(old_file));
    auto then = last->read.find(old_file);
    if (then == last->read.end() || then->second.kind != InputRead::Kind::Read ||
        read.kind != InputRead::Kind::Read || read.digest != then->second.digest)
      continue;
    if (last->setup.count(setup_file_of(name)) == 0) continue;
    // Still as the last run found it (it was not replaced, or replaced by
    // the same bytes): no edit, whatever that run meant to write, unless
    // that run kept it so against its merge.
    if (auto b = last->before.find(name); b != last->before.end() &&
                                          b->second.kind == OutputBefore::Kind::File &&
                                          b->second.digest == now.digest &&
                                          last->merged.count(name) == 0)
      continue;
    std::optional<Digest> made = store_.last_written(name);
    if (auto it = last->merged.find(name); it != last->merged.end()) made = it->second;
    if (!made) continue;
    last_made_[std::string(name)] = *made;
    if (*now.digest == *made) continue;
    // Read now, before any copy finish holds the output; the bytes must be
    // those the run looked at.
    std::string& ours = edited_[std::string(name)];
    keep_trying(db, kKeepOutput.as(gen::kRead), std::string(name), /*may_skip=*/false, false, [&] {
      if (const int e = read_all(folder_, name, &ours)) return e;
      return digest_of(ours) == *now.digest ? 0 : EAGAIN;
    });
  }
}

// The previous setup's files: once the setup has run again (CONFIG.BAK,
// AUTOEXEC.BAK, is no longer what the last run read: the setup moved what
// that run wrote there, edited or not), the last run's setup files; on a
// rerun before the setup runs again, the ones the last run took.
void Backups::find_ancestors() {
  const Record* last = store_.latest();
  if (last == nullptr) return;
  for (std::string_view name : kSetupFiles) {
    const std::string_view old_file = old_file_of(name);
    const InputRead& read = record_.read.at(std::string(old_file));
    if (read.kind != InputRead::Kind::Read) continue;
    auto then = last->read.find(old_file);
    // (When the last run wrote the very bytes it read there, a setup that
    // moved them cannot be told from no setup at all: taken as none, as
    // the edits of section 1 take it.)
    const bool setup_ran = then == last->read.end() ||
                           then->second.kind != InputRead::Kind::Read ||
                           then->second.digest != read.digest;
    const auto& ancestors = setup_ran ? last->setup : last->base;
    if (auto it = ancestors.find(name); it != ancestors.end())
      record_.base[std::string(name)] = it->second;
  }
}

std::string Backups::ancestor_for(std::string_view name) const {
  const std::string_view setup = ancestor_named(name);
  auto it = record_.base.find(setup);
  return setup.empty() || it == record_.base.end() ? "" : it->second.file;
}

std::unique_ptr<platform::File> Backups::open_ancestor(std::string_view name, int* error) {
  return open_kept_setup_file(ancestor_for(name), error);
}

// A kept setup file the merge reads; a failure is reported (Retry, Quit).
std::unique_ptr<platform::File> Backups::open_kept_setup_file(const std::string& file,
                                                              int* error) {
  std::unique_ptr<platform::File> opened;
  keep_trying(*db_, kSetupCopy.as(gen::kOpen), store_.shown(file), false, false, [&] {
    opened = store_.files().open_shared(file, error);
    return opened ? 0 : *error != 0 ? *error : ENOENT;
  });
  *error = 0;
  return opened;
}

void Backups::keep(Engine& db) {
  db_ = &db;
  state_ = store_.open(db, StateStore::Access::Make);
  store_.load(db);
  generation_ = store_.next_generation();
  record_.generation = generation_;
  record_.program = store_.place().version;
  record_.folder = store_.place().real_path;
  look(db, /*copy=*/true);
  find_edits(db);
  find_ancestors();
  choose_setup_files(db);
}

void Backups::choose(Engine& db) {
  db_ = &db;
  state_ = store_.open(db, StateStore::Access::Look);
  store_.load(db);
  record_.program = store_.place().version;  // as a run's record would say
  look(db, /*copy=*/false);
  find_edits(db);
  find_ancestors();
  choose_setup_files(db);
}

// What the last run's merge made of `output`, made again with its options
// from the files it read, when this program merges as it did (the same
// version) and only the options differ; checked against the digest the
// last run noted. None otherwise.
std::optional<std::string> Backups::last_merge(const std::string& output) {
  const Record* last = store_.latest();
  if (last == nullptr || last->program != record_.program || last->options == record_.options)
    return std::nullopt;
  if (!remade_) {
    remade_.emplace();
    FileBytes inputs;
    const auto read_folder = [&](std::string_view name) {
      const InputRead& read = record_.read.at(std::string(name));
      if (read.kind != InputRead::Kind::Read) return true;
      std::string bytes;
      if (read_all(folder_, name, &bytes) != 0 || digest_of(bytes) != read.digest) return false;
      inputs.emplace(name, std::move(bytes));
      return true;
    };
    const auto read_state = [&](const SetupCopy& copy, std::string_view as) {
      std::string bytes;
      if (read_all(store_.files(), copy.file, &bytes) != 0 || digest_of(bytes) != copy.digest)
        return false;
      inputs.emplace(as, std::move(bytes));
      return true;
    };
    bool whole = read_folder("CONFIG.BAK") && read_folder("AUTOEXEC.BAK");
    for (std::size_t i = 0; whole && i < kSetupFiles.size(); ++i) {
      if (auto it = last->setup.find(kSetupFiles[i]); it != last->setup.end())
        whole = read_state(it->second, kSetupFiles[i]);
      if (auto it = last->base.find(kSetupFiles[i]); whole && it != last->base.end())
        whole = read_state(it->second, kAncestors[i]);
    }
    const bool three_way = std::find(last->options.begin(), last->options.end(),
                                     kThreeWayOption) != last->options.end();
    if (whole) *remade_ = remake_merge(inputs, three_way);
  }
  if (!*remade_) return std::nullopt;
  auto it = (*remade_)->find(output);
  if (it == (*remade_)->end() || digest_of(it->second) != last_made_.at(output)) return std::nullopt;
  return it->second;
}

void Backups::add_facts(ReportFacts* facts) const {
  facts->edits_kept = edits_kept_;
  facts->new_defaults = new_defaults_;
  // A setting --three-way gave the new setup's line looks carried in the
  // tables (the last old line of its code, a new line of it), but its old
  // text stayed out: it is told among the new defaults instead.
  if (facts->config && new_defaults_.applies()) {
    const auto code = [](std::string_view c) { return c.substr(0, c.find_last_not_of(' ') + 1); };
    std::vector<std::string_view> taken;
    for (const NewDefault& d : new_defaults_.taken())
      if (d.code != "USE_" && d.code != "EMSM") taken.push_back(code(d.code));  // the script's
    std::erase_if(facts->config->carried, [&](const CarriedLine& c) {
      return std::find(taken.begin(), taken.end(), code(c.code)) != taken.end();
    });
  }
  auto script = record_.read.find("AUTOEXEC.BAK");
  facts->script_merged = script != record_.read.end() && script->second.kind != InputRead::Kind::Absent;
}

bool Backups::keeps_edits(std::string_view name) const {
  const std::string_view output = output_named(name);
  auto it = last_made_.find(output);
  if (it == last_made_.end()) return false;
  return edited_.count(output) != 0;
}

int Backups::settle(std::string_view name, std::string* bytes) {
  if (!keeps_edits(name)) return 0;
  const std::string output(output_named(name));
  // Kept as read: a replace that is tried again settles again.
  const std::string& ours = edited_.at(output);
  const Digest made = digest_of(*bytes);
  // Settled already, by an attempt whose replace failed: the same bytes.
  if (auto it = settled_.find(output); it != settled_.end() && it->second == made) return 0;
  EditKept kept;
  kept.output = output;
  std::string result;
  const std::optional<std::string> base =
      made == last_made_.at(output) ? std::nullopt : last_merge(output);
  if (made == last_made_.at(output)) {
    // The last run's merge made these very bytes: the user's file is the
    // base with the user's edits alone.
    result = ours;
  } else if (base) {
    ThreeWayResult merged = merge_three_way(*base, ours, *bytes);
    kept.how = EditKept::How::Merged;
    kept.conflicts = std::move(merged.conflicts);
    result = std::move(merged.text);
  } else {
    kept.how = EditKept::How::BaseUnknown;
    result = ours;
  }
  if (result != *bytes) merged_[output] = made;
  *bytes = std::move(result);
  settled_[output] = digest_of(*bytes);
  std::erase_if(edits_kept_, [&](const EditKept& earlier) { return earlier.output == output; });
  edits_kept_.push_back(std::move(kept));
  return 0;
}

std::string Backups::substitute_for(std::string_view name) const {
  std::string_view output = output_named(name);
  if (output.empty()) return "";
  auto it = substitutes_.find(output);
  return it == substitutes_.end() ? "" : it->second;
}

bool Backups::held_at_start(std::string_view name) const {
  const std::string_view output = output_named(name);
  if (std::find(kSetupFiles.begin(), kSetupFiles.end(), output) == kSetupFiles.end()) return false;
  auto it = outputs_.find(output);
  return it != outputs_.end() && it->second.now.held;
}

std::unique_ptr<platform::File> Backups::open_substitute(std::string_view name, int* error) {
  return open_kept_setup_file(substitute_for(name), error);
}

// Commits the copy of the output `name` as it was, once; false when that
// was given up (Default: the output is then left as it was).
bool Backups::commit_copy(Engine& db, std::string_view name) {
  Output& out = outputs_.at(std::string(name));
  if (!out.copy) return out.kept;
  const std::string& copy = record_.before.at(std::string(name)).copy;
  if (!keep_trying(db, kKeepOutput.as(gen::kWrite), store_.shown(copy), true, true,
                   [&] { return out.copy->sync(); }))
    out.kept = false;
  out.copy.reset();
  return out.kept;
}

int Backups::before_replace(std::string_view name, const Digest& wrote) {
  if (dry_ || db_ == nullptr) return 0;
  const std::string_view output = output_named(name);
  auto it = outputs_.find(output);
  // An output nothing was kept of (another program held it, or looking at
  // it was given up) is not replaced: the run leaves it as it was, as it
  // leaves one another program holds.
  if (it == outputs_.end() || !it->second.kept) return platform::kLockConflict;
  const OutputBefore& before = record_.before.at(std::string(output));
  // The same bytes again: nothing is lost by replacing it, nothing to note,
  // unless they keep the user's edits against this run's merge: the next
  // run must know the merge's bytes (the wrote line then names the bytes
  // the output already had, which --undo takes for no change).
  const auto merged = merged_.find(output);
  const bool same = before.kind == OutputBefore::Kind::File && before.digest == wrote;
  if (same && merged == merged_.end()) return 0;
  if (!same) it->second.changed = true;
  Engine& db = *db_;
  // Committed first: the copy of the output about to be replaced, and,
  // before the record that names them, the copies that are the setup's
  // files from now on. (A copy of an output that stays as it was is never
  // read: it needs no commit.)
  if (!record_file_) {
    store_.convert_earlier(db);
    std::vector<std::string> lost;  // setup files whose copies could not be committed
    for (const auto& [setup_name, copy] : record_.setup)
      if (copy.file == record_.before.at(setup_name).copy && !commit_copy(db, setup_name))
        lost.push_back(setup_name);
    // The output itself stays the setup's file (it is not replaced).
    for (const std::string& setup_name : lost) record_.setup.erase(setup_name);
  }
  if (!commit_copy(db, output)) return platform::kLockConflict;
  if (!record_file_) {
    Record pending = record_;
    if (merged != merged_.end()) pending.merged[std::string(output)] = merged->second;
    pending.wrote[std::string(output)] = wrote;
    if (!store_.commit_record(db, pending, &record_file_, /*may_skip=*/true)) {
      record_file_.reset();
      return platform::kLockConflict;
    }
    record_ = std::move(pending);
    return 0;
  }
  std::string lines = wrote_line(output, wrote);
  if (merged != merged_.end()) lines = merged_line(output, merged->second) + lines;
  if (!store_.add_line(db, generation_, *record_file_, lines, /*may_skip=*/true))
    return platform::kLockConflict;
  if (merged != merged_.end()) record_.merged[std::string(output)] = merged->second;
  record_.wrote[std::string(output)] = wrote;
  return 0;
}

void Backups::replaced(std::string_view name) {
  auto it = outputs_.find(output_named(name));
  if (it != outputs_.end() && it->second.changed) changed_ = true;
}

bool Backups::result_known() const {
  const Record* last = store_.latest();
  if (dry_ || !state_ || last == nullptr || !last->done || last->incomplete || last->undone)
    return false;
  if (last->program != record_.program || last->options != record_.options) return false;
  for (std::string_view name : kOutputs)
    if (!record_.before.at(std::string(name)).ours) return false;
  for (std::string_view name : kOldFiles) {
    const InputRead& now = record_.read.at(std::string(name));
    auto then = last->read.find(name);
    if (now.kind != InputRead::Kind::Read || then == last->read.end() ||
        then->second.kind != InputRead::Kind::Read || then->second.digest != now.digest)
      return false;
  }
  for (std::string_view name : kSetupFiles)
    if (substitutes_.find(name) == substitutes_.end()) return false;
  return true;
}

void Backups::finish(Engine& db) {
  if (dry_ || !state_) return;
  if (record_file_) {
    if (!db.complete() || db.answered_default())
      store_.add_line(db, generation_, *record_file_, kIncompleteLine, /*may_skip=*/true);
    store_.add_line(db, generation_, *record_file_, kDoneLine, /*may_skip=*/true);
    record_file_.reset();
  }
  // Nothing needs more than this run's record (and the one --undo puts
  // back, when this run replaced nothing): the rest goes, this run's unused
  // copies with it.
  for (auto& [name, out] : outputs_) out.copy.reset();
  store_.clear(changed_ ? generation_ : record_.undo);
}

}  // namespace confmerge
