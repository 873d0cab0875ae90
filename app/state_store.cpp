#include "app/state_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <utility>

#include "app/failure_catalogue.h"
#include "app/file_bytes.h"
#include "app/quote.h"
#include "app/state_paths.h"
#include "engine/failure.h"
#include "platform/dos_error.h"
#include "platform/replace.h"

namespace confmerge {

namespace {

using backup::kDamaged;
using backup::kRecord;
using backup::kStateFolder;

// A record and what the run keeps in the state are the user's alone.
constexpr unsigned kPrivateMode = 0600;
// The permission bits by which others could write a folder.
constexpr unsigned kOthersWrite = 022;

std::string mode_text(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// Version 1.1.0's record: a line per output, "present 0644 NAME ours|-" or
// "absent - NAME -".
bool parse_earlier_record(const std::string& text, long long generation, Record* out,
                          std::string* why) {
  int line_number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    const std::string line = text.substr(start, stop - start);
    start = stop + 1;
    ++line_number;
    char state[16], mode[16], name[64], ours[16];
    char extra = 0;
    const int n =
        std::sscanf(line.c_str(), "%15s %15s %63s %15s %c", state, mode, name, ours, &extra);
    const std::string_view output = output_named(name);
    OutputBefore b;
    bool ok = n == 4 && !output.empty() && output == std::string_view(name);
    if (ok && std::string_view(state) == "present") {
      unsigned bits = 0;
      char end = 0;
      ok = std::sscanf(mode, "%o%c", &bits, &end) == 1 && bits <= 07777 &&
           (std::string_view(ours) == "ours" || std::string_view(ours) == "-");
      b.kind = OutputBefore::Kind::File;
      b.mode = bits;
      b.ours = std::string_view(ours) == "ours";
      b.copy = before_file(generation, output);
    } else if (ok) {
      ok = std::string_view(state) == "absent" && std::string_view(mode) == "-" &&
           std::string_view(ours) == "-";
    }
    if (!ok) {
      *why = "line " + std::to_string(line_number) + ": not a line of a record";
      return false;
    }
    out->before[std::string(output)] = b;
  }
  return true;
}

// Whether `name` is a file a run or version 1.1.0 keeps in the state
// folder, or one being written beside such a file.
bool state_file(std::string_view name) {
  std::string_view plain = name;
  if (starts_with(plain, ".") && plain.ends_with(".new")) plain = plain.substr(1, plain.size() - 5);
  return generation_of(plain) > 0 || plain == legacy::kUndo || plain == legacy::kFolder ||
         starts_with(plain, "wrote.") || starts_with(plain, "setup.");
}

}  // namespace

StateStore::StateStore(StatePlace place) : place_(std::move(place)) {}

std::string StateStore::shown(std::string_view file) const {
  return quote_name(file.empty() ? place_.folder_path
                                 : place_.folder_path + "/" + std::string(file));
}

// Whether the folder of `env` may hold the user's state; when it may not,
// says why and what to do, and ends the run.
bool StateStore::checked(Engine& db, platform::Env& env, const std::string& path) {
  platform::Status st;
  int error = 0;
  keep_trying(db, kStateFolder.as(gen::kRead), quote_name(path), /*may_skip=*/false, false, [&] {
    error = env.folder_status(&st);
    return error == ENOENT ? 0 : error;
  });
  if (error == ENOENT) return false;
  std::string why;
  if (st.kind != platform::EntryKind::Folder) {
    why = message::kStateNotAFolder;
  } else if (!st.runners) {
    why = format_message(message::kStateNotYours, {std::to_string(st.owner)});
  } else if ((st.mode & kOthersWrite) != 0) {
    why = format_message(message::kStateOpenToOthers, {mode_text(st.mode), quote_name(path)});
  }
  if (why.empty()) return true;
  db.env().write_error(format_message(message::kStateFolderRefused, {quote_name(path), why}) +
                       "\n");
  throw RunEnded{1};
}

bool StateStore::open(Engine& db, Access access) {
  const bool make = access == Access::Make;
  // No state root at all (neither XDG_STATE_HOME nor HOME): only a preview
  // comes this far, and it runs as a first run would.
  if (place_.root == nullptr) return false;
  // The root first: nothing is made in a folder another user controls.
  checked(db, *place_.root, place_.root_path);
  if (!checked(db, *place_.folder, place_.folder_path)) {
    // The state version 1.1.0 kept under this folder's path, when it says
    // it is this folder's: it moves to the folder's identity.
    std::string recorded;
    platform::Env* earlier = place_.earlier;
    if (earlier != nullptr && checked(db, *earlier, place_.root_path + "/" + place_.earlier_name) &&
        read_all(*earlier, legacy::kFolder, &recorded) == 0 &&
        recorded == place_.real_path + "\n") {
      if (access == Access::Look) {
        // Read where it is: a preview moves nothing.
        place_.folder = earlier;
        place_.folder_path = place_.root_path + "/" + place_.earlier_name;
        return open_ = true;
      }
      const std::string key = place_.folder_path.substr(place_.folder_path.find_last_of('/') + 1);
      keep_trying(db, kStateFolder.as(gen::kWrite), quote_name(place_.folder_path), false, true,
                  [&] {
                    if (const int e = place_.root->rename_over(place_.earlier_name, key)) return e;
                    return place_.root->sync_folder();
                  });
      keep_trying(db, kStateFolder.as(gen::kRead), quote_name(place_.folder_path), false, false,
                  [&] { return place_.folder->create_folder(); });
      return open_ = true;
    } else if (!make) {
      return false;
    }
    keep_trying(db, kStateFolder.as(gen::kCreate), quote_name(place_.folder_path), false, true,
                [&] { return place_.folder->create_folder(); });
    // Made with the folder above it, when that was missing too.
    keep_trying(db, kStateFolder.as(gen::kCreate), quote_name(place_.root_path), false, true,
                [&] { return place_.root->create_folder(); });
    checked(db, *place_.root, place_.root_path);
    checked(db, *place_.folder, place_.folder_path);
  }
  return open_ = true;
}

std::string StateStore::read_file(Engine& db, platform::Env& env, const std::string& name) {
  std::string text;
  keep_trying(db, kStateFolder.as(gen::kRead), shown(name), false, false,
              [&] { return read_all(env, name, &text); });
  return text;
}

Digest StateStore::digest_of_file(Engine& db, const std::string& name) {
  Digest digest;
  keep_trying(db, kStateFolder.as(gen::kRead), shown(name), false, false, [&] {
    int error = 0;
    std::unique_ptr<platform::File> file = files().open_shared(name, &error);
    if (!file) return error != 0 ? error : ENOENT;
    return digest_file(*file, &digest);
  });
  return digest;
}

void StateStore::load(Engine& db) {
  records_.clear();
  earlier_form_ = false;
  if (!open_) return;
  std::vector<std::string> names;
  keep_trying(db, kStateFolder.as(gen::kRead), shown(""), false, false, [&] {
    names.clear();
    return files().list(&names);
  });
  std::sort(names.begin(), names.end());
  bool earlier = false;
  for (const std::string& name : names) {
    const long long generation = generation_of(name);
    if (generation == 0 || name != record_file(generation)) {
      earlier = earlier || name == legacy::kUndo || starts_with(name, "wrote.") ||
                starts_with(name, "setup.");
      continue;
    }
    // A record that does not read is said, naming it; Retry reads it again
    // (once the user has mended or moved it).
    for (;;) {
      const std::string text = read_file(db, files(), name);
      Record record;
      std::string why;
      if (!starts_with(text, kRecordMagic)) {
        // Version 1.1.0's, read below with its other files when it is the
        // one they name; damaged all the same when it does not read.
        if (parse_earlier_record(text, generation, &record, &why)) {
          earlier = true;
          break;
        }
      } else if (parse_record(text, &record, &why) && record.generation == generation) {
        records_[generation] = std::move(record);
        break;
      }
      db.raise(kDamaged.as(gen::kCorruption), kQuitRetry, {.file_name = shown(name)});
    }
  }
  if (records_.empty() && earlier) read_earlier(db, names);
}

void StateStore::read_earlier(Engine& db, const std::vector<std::string>& names) {
  auto has = [&](const std::string& name) {
    return std::binary_search(names.begin(), names.end(), name);
  };
  Record r;
  r.program = "1.1.0";
  r.folder = place_.real_path;
  r.done = true;
  for (std::string_view input : kOldFiles) r.read[std::string(input)] = InputRead{};
  for (std::string_view output : kOutputs)
    r.before[std::string(output)].kind = OutputBefore::Kind::Other;
  // UNDO names the generation --undo puts back, which its record describes.
  auto damaged = [&](const std::string& name) {
    db.raise(kDamaged.as(gen::kCorruption), kQuitRetry, {.file_name = shown(name)});
  };
  if (has(std::string(legacy::kUndo))) {
    for (;;) {
      const std::string text = read_file(db, files(), std::string(legacy::kUndo));
      long long n = 0;
      char end = 0;
      if (std::sscanf(text.c_str(), "%lld%c", &n, &end) >= 1 && n > 0 &&
          (end == 0 || end == '\n')) {
        r.generation = n;
        break;
      }
      damaged(std::string(legacy::kUndo));
    }
  }
  if (r.generation > 0 && has(record_file(r.generation))) {
    for (;;) {
      const std::string text = read_file(db, files(), record_file(r.generation));
      std::string why;
      if (parse_earlier_record(text, r.generation, &r, &why)) break;
      damaged(record_file(r.generation));
    }
    for (auto& [output, before] : r.before)
      if (before.kind == OutputBefore::Kind::File) before.digest = digest_of_file(db, before.copy);
  } else {
    r.generation = 0;  // nothing --undo could put back
  }
  for (std::string_view output : kOutputs)
    if (has(legacy::wrote_file(output)))
      r.wrote[std::string(output)] = digest_of_file(db, legacy::wrote_file(output));
  for (std::string_view output : kSetupFiles)
    if (has(legacy::setup_file(output)))
      r.setup[std::string(output)] =
          SetupCopy{legacy::setup_file(output), digest_of_file(db, legacy::setup_file(output))};
  records_[r.generation] = std::move(r);
  earlier_form_ = true;
}

const Record* StateStore::latest() const {
  return records_.empty() ? nullptr : &records_.rbegin()->second;
}

bool StateStore::ours(std::string_view output, const OutputNow& now) const {
  const Record* last = latest();
  if (last == nullptr || now.kind != OutputBefore::Kind::File || !now.digest) return false;
  if (auto it = last->wrote.find(output); it != last->wrote.end() && it->second == *now.digest)
    return true;
  auto it = last->before.find(output);
  if (it == last->before.end()) return false;
  if (it->second.kind == OutputBefore::Kind::Unseen) return it->second.digest == now.digest;
  return it->second.ours && same_as(now, it->second);
}

std::optional<Digest> StateStore::last_written(std::string_view output) const {
  const Record* last = latest();
  if (last == nullptr) return std::nullopt;
  if (auto it = last->wrote.find(output); it != last->wrote.end()) return it->second;
  auto it = last->before.find(output);
  if (it == last->before.end()) return std::nullopt;
  if (it->second.kind == OutputBefore::Kind::Unseen) return it->second.digest;
  if (it->second.ours && it->second.kind == OutputBefore::Kind::File) return it->second.digest;
  return std::nullopt;
}

const Record* StateStore::undo_target(const OutputsNow& now) const {
  const Record* last = latest();
  if (last == nullptr || last->undone || last->generation == 0) return nullptr;
  // The last run replaced an output: one of those it was about to replace
  // is no longer as that run found it.
  for (const auto& [output, wrote] : last->wrote) {
    const OutputBefore& before = last->before.at(output);
    if (before.kind == OutputBefore::Kind::File && before.digest == wrote) continue;  // no change
    auto it = now.find(output);
    if (it != now.end() && !same_as(it->second, before)) return last;
  }
  auto earlier = records_.find(last->undo);
  if (last->undo == 0 || earlier == records_.end() || earlier->second.undone) return nullptr;
  return &earlier->second;
}

long long StateStore::next_generation() const {
  return records_.empty() ? 1 : records_.rbegin()->first + 1;
}

bool StateStore::commit_record(Engine& db, const Record& record,
                               std::unique_ptr<platform::File>* open, bool may_skip) {
  const std::string name = record_file(record.generation);
  const std::string text = record_text(record);
  const bool done = keep_trying(db, kRecord.as(gen::kWrite), shown(name), may_skip, true, [&] {
    const platform::Replaced replaced = platform::replace_file(
        files(), name, "." + name + ".new",
        [&](platform::File& fresh) {
          if (const int e = fresh.set_mode(kPrivateMode)) return e;
          const platform::IoResult w = fresh.write_at(0, text.data(), text.size());
          return w.bytes == text.size() ? 0 : w.error != 0 ? w.error : ENOSPC;
        },
        open);
    return replaced.error;
  });
  if (done) records_[record.generation] = record;
  return done;
}

bool StateStore::add_line(Engine& db, long long generation, platform::File& record,
                          std::string_view line, bool may_skip) {
  const std::string name = record_file(generation);
  std::int64_t at = -1;
  // Each attempt writes at the same place: a line cut short by a failed one
  // is written over, never left inside the record.
  const bool added = keep_trying(db, kRecord.as(gen::kWrite), shown(name), may_skip, true, [&] {
    int error = 0;
    if (at < 0 && (at = record.length(&error)) < 0) return error;
    const platform::IoResult w =
        record.write_at(static_cast<std::uint64_t>(at), line.data(), line.size());
    if (w.bytes != line.size()) return w.error != 0 ? w.error : ENOSPC;
    return record.sync();
  });
  if (!added && at >= 0) record.truncate(static_cast<std::uint64_t>(at));
  return added;
}

std::unique_ptr<platform::File> StateStore::open_record(Engine& db, long long generation) {
  const std::string name = record_file(generation);
  std::unique_ptr<platform::File> file;
  keep_trying(db, kRecord.as(gen::kOpen), shown(name), false, false, [&] {
    int error = 0;
    file = files().open_exclusive(name, &error);
    return file ? 0 : error != 0 ? error : ENOENT;
  });
  return file;
}

void StateStore::convert_earlier(Engine& db) {
  if (!earlier_form_) return;
  const Record earlier = records_.begin()->second;
  // Version 1.1.0 left its copies open to others as their sources were not;
  // the ones that stay are the user's alone from now on.
  auto close_up = [&](const std::string& name) {
    int error = 0;
    if (std::unique_ptr<platform::File> file = files().open_shared(name, &error))
      file->set_mode(kPrivateMode);
  };
  for (const auto& [output, before] : earlier.before)
    if (!before.copy.empty()) close_up(before.copy);
  for (const auto& [output, copy] : earlier.setup) close_up(copy.file);
  if (earlier.generation > 0) commit_record(db, earlier, nullptr, /*may_skip=*/false);
  earlier_form_ = false;
}

void StateStore::drop_newer(Engine& db, long long generation) {
  bool dropped = false;
  for (auto it = records_.upper_bound(generation); it != records_.end();) {
    const std::string name = record_file(it->first);
    // The seam's erase names no cause: reported without one.
    keep_trying(db, kRecord.as(gen::kWrite), shown(name), false, true,
                [&] { return files().erase(name) ? 0 : -1; });
    it = records_.erase(it);
    dropped = true;
  }
  if (dropped)
    keep_trying(db, kStateFolder.as(gen::kWrite), shown(""), false, true,
                [&] { return files().sync_folder(); });
}

void StateStore::clear(long long undo) {
  std::vector<std::string> names;
  if (!open_ || files().list(&names) != 0) return;
  std::set<std::string, std::less<>> keep;
  auto keep_record = [&](const Record& r, bool with_setup) {
    keep.insert(record_file(r.generation));
    for (const auto& [output, before] : r.before)
      if (!before.copy.empty()) keep.insert(before.copy);
    if (with_setup) {
      for (const auto& [output, copy] : r.setup) keep.insert(copy.file);
      for (const auto& [output, copy] : r.base) keep.insert(copy.file);
    }
  };
  if (const Record* last = latest()) keep_record(*last, true);
  if (auto it = records_.find(undo); undo > 0 && it != records_.end())
    keep_record(it->second, false);
  for (const std::string& name : names) {
    if (keep.count(name) != 0) continue;
    if (state_file(name)) files().erase(name);
  }
}

}  // namespace confmerge
