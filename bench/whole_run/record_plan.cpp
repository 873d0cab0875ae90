// record_plan: runs confmerge once in FOLDER, through a platform layer that
// notes what the run does to files, and writes the least I/O that the run's
// behaviour needs as the plan the floor program (io_floor) carries out.
//
//   record_plan FOLDER PLAN
//
// The least I/O: each input read once; each file the run leaves closed
// holds, at that close, exactly what the run left in it, so the floor
// writes the 4 KiB blocks that differ from what the file held when it was
// opened (all of a file the run created), gives the file its length and
// commits it where the run had to (a table closed after a write, an output
// before its rename). What the run reads back of a file it wrote itself,
// and what it writes again unchanged, is not in the plan: the floor never
// pays for it, so that waste shows in the ratio.
//
// One line per event, in the order the run finishes them:
//   lock
//       the run took hold of its folder
//   file NAME CREATED READ WRITE LENGTH SYNCED
//       a file was open from an open or create until it was closed: CREATED
//       1 when the run made it, READ the input bytes read for the first
//       time, WRITE the bytes of the blocks that changed, LENGTH the file's
//       length at close, SYNCED 1 when it was committed before closing
//       (a session that neither read, wrote, cut nor committed is left out)
//   erase NAME
//   rename FROM TO
//   syncdir
//   copy NAME LENGTH
//       a copy of an output as it was, LENGTH bytes, written to the state
//       folder (the backups kept outside the folder) and committed
//   record LENGTH
//       the run's record written (the first time) or added to, and
//       committed
//   syncstate
//       the state folder committed
// The backups the floor keeps are the least the behaviour needs, whatever
// the run does: before the first output is replaced, one committed copy of
// each output as it was (the copies the run left in its state folder), the
// record, and one commit of the state folder for them all; after the last
// output is replaced, the record once more. A run that replaces nothing
// keeps nothing.
// Names are as they stand in the folder (resolved without regard to case,
// as the run resolves them). The run keeps its backups as a real run does,
// in $XDG_STATE_HOME/confmerge.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/backup_env.h"
#include "app/backups.h"
#include "app/dialog.h"
#include "app/run.h"
#include "app/cli.h"
#include "app/state_paths.h"
#include "platform/user_places.h"
#include "platform/env.h"
#include "platform/names.h"
#include "platform/posix_env.h"

namespace {

using confmerge::platform::Date;
using confmerge::platform::Env;
using confmerge::platform::File;
using confmerge::platform::FoundEntry;
using confmerge::platform::IoResult;

constexpr std::size_t kBlock = 4096;

// A file's contents as blocks: enough to tell which blocks changed.
struct Snapshot {
  std::uint64_t length = 0;
  std::vector<std::uint64_t> blocks;  // a hash of each 4 KiB block
};

std::uint64_t hash_block(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 0xCBF29CE484222325ull ^ n;  // FNV-1a
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

Snapshot snapshot_of(File& f) {
  Snapshot s;
  int error = 0;
  s.length = static_cast<std::uint64_t>(std::max<std::int64_t>(f.length(&error), 0));
  std::vector<unsigned char> buf(1 << 20);
  for (std::uint64_t off = 0; off < s.length;) {
    const IoResult r = f.read_at(off, buf.data(), buf.size());
    if (r.bytes == 0) break;
    for (std::size_t at = 0; at < r.bytes; at += kBlock)
      s.blocks.push_back(hash_block(buf.data() + at, std::min(kBlock, r.bytes - at)));
    off += r.bytes;
  }
  return s;
}

// The bytes of `after` in blocks that differ from `before`.
std::uint64_t changed_bytes(const Snapshot& before, const Snapshot& after) {
  auto size = [](const Snapshot& s, std::size_t b) { return std::min<std::uint64_t>(kBlock, s.length - b * kBlock); };
  std::uint64_t n = 0;
  for (std::size_t b = 0; b < after.blocks.size(); ++b) {
    if (b < before.blocks.size() && before.blocks[b] == after.blocks[b] && size(before, b) == size(after, b))
      continue;
    n += size(after, b);
  }
  return n;
}

class Plan {
 public:
  Plan(std::filesystem::path folder, std::filesystem::path state)
      : folder_(std::move(folder)), state_(std::move(state)) {}

  void add(std::string line) { lines_.push_back(std::move(line)); }

  // Once the run is over: the least backups, around the replacements of the
  // outputs ("rename X OUTPUT"), from the copies and the record the run
  // left in its state folder (its newest generation).
  void add_backups() {
    std::size_t first = lines_.size(), last = lines_.size();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const std::string& l = lines_[i];
      for (const char* output : {"CONFIG.TXT", "CONFIG_C.TXT", "AUTOEXEC.TXT"})
        if (l.rfind("rename ", 0) == 0 && l.size() > std::strlen(output) &&
            l.compare(l.size() - std::strlen(output) - 1, std::string::npos,
                      std::string(" ") + output) == 0) {
          if (first == lines_.size()) first = i;
          last = i;
        }
    }
    if (first == lines_.size()) return;  // nothing replaced: nothing kept
    long long newest = -1;
    std::map<long long, std::vector<std::pair<std::string, std::uint64_t>>> copies;
    std::map<long long, std::uint64_t> records;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(state_, ec)) {
      const std::string name = e.path().filename().string();
      long long g = 0;
      int used = 0;
      if (std::sscanf(name.c_str(), "g%lld.%n", &g, &used) != 1 || used == 0) continue;
      const std::uint64_t size = e.file_size(ec);
      if (name.compare(static_cast<std::size_t>(used), 7, "before.") == 0)
        copies[g].emplace_back(name, size);
      else if (name.compare(static_cast<std::size_t>(used), std::string::npos, "record") == 0)
        records[g] = size;
      newest = std::max(newest, g);
    }
    std::vector<std::string> before = {"syncstate"};
    for (const auto& [name, size] : copies[newest])
      before.insert(before.end() - 1, "copy " + name + " " + std::to_string(size));
    before.insert(before.end() - 1, "record " + std::to_string(records[newest]));
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last) + 1, "record 5");
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(first), before.begin(), before.end());
  }
  const std::vector<std::string>& lines() const { return lines_; }

  // `name` as it stands in the folder now.
  std::string resolve(std::string_view name) const {
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(folder_))
      entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    return confmerge::platform::resolve_name(name, entries);
  }

  // What the run last left in a file it wrote, by its name in the folder.
  std::map<std::string, Snapshot> written;
  // Inputs already read once.
  std::map<std::string, bool> read;

 private:
  std::filesystem::path folder_;
  std::filesystem::path state_;
  std::vector<std::string> lines_;
};

// A file of the real platform whose traffic is noted; closing it adds its
// line to the plan.
class NotedFile final : public File {
 public:
  // `writable`: opened for writing (a read-only open is measured by its
  // length alone, so a 1 GiB input is not read twice more here).
  NotedFile(Plan& plan, std::string name, bool created, bool writable, std::unique_ptr<File> target)
      : plan_(plan), name_(std::move(name)), created_(created), writable_(writable),
        target_(std::move(target)) {
    auto w = plan_.written.find(name_);
    known_ = !created_ && w != plan_.written.end();
    if (known_)
      before_ = w->second;
    else if (!created_)
      before_ = contents();
  }

  ~NotedFile() override {
    Snapshot after = contents();
    target_.reset();
    const bool changed = created_ || written_ || after.length != before_.length;
    std::uint64_t read = 0;
    if (read_any_ && !known_ && !created_ && !plan_.read[name_]) {
      plan_.read[name_] = true;
      read = after.length;
    }
    const std::uint64_t write = created_ ? after.length : changed_bytes(before_, after);
    if (changed || created_) plan_.written[name_] = after;
    if (created_ || read > 0 || write > 0 || after.length != before_.length || synced_)
      plan_.add("file " + name_ + " " + (created_ ? "1 " : "0 ") + std::to_string(read) + " " +
                std::to_string(write) + " " + std::to_string(after.length) + (synced_ ? " 1" : " 0"));
  }

  IoResult read_at(std::uint64_t offset, void* buf, std::size_t n) override {
    IoResult r = target_->read_at(offset, buf, n);
    read_any_ = read_any_ || r.bytes > 0;
    return r;
  }
  IoResult write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    IoResult r = target_->write_at(offset, buf, n);
    written_ = written_ || r.bytes > 0;
    return r;
  }
  std::int64_t length(int* error) override { return target_->length(error); }
  int truncate(std::uint64_t len) override { return target_->truncate(len); }
  int sync() override {
    synced_ = true;
    return target_->sync();
  }
  void start_writeback(std::uint64_t offset, std::uint64_t n) override {
    target_->start_writeback(offset, n);
  }
  int status(confmerge::platform::Status* out) override { return target_->status(out); }
  int set_mode(unsigned mode) override { return target_->set_mode(mode); }

 private:
  Snapshot contents() {
    if (writable_) return snapshot_of(*target_);
    int error = 0;
    return Snapshot{static_cast<std::uint64_t>(std::max<std::int64_t>(target_->length(&error), 0)), {}};
  }

  Plan& plan_;
  std::string name_;
  bool created_;
  bool writable_;
  std::unique_ptr<File> target_;
  Snapshot before_;
  bool known_ = false;  // written earlier in the run
  bool read_any_ = false;
  bool written_ = false;
  bool synced_ = false;
};

class NotingEnv final : public Env {
 public:
  NotingEnv(Plan& plan, std::unique_ptr<Env> target) : plan_(plan), target_(std::move(target)) {}

  std::unique_ptr<File> create_exclusive(std::string_view name, int* error) override {
    return wrap(name, true, true, target_->create_exclusive(name, error));
  }
  std::unique_ptr<File> open_exclusive(std::string_view name, int* error) override {
    return wrap(name, false, true, target_->open_exclusive(name, error));
  }
  std::unique_ptr<File> open_shared(std::string_view name, int* error) override {
    return wrap(name, false, false, target_->open_shared(name, error));
  }
  bool erase(std::string_view name) override {
    const std::string real = plan_.resolve(name);
    const bool ok = target_->erase(name);
    if (ok) {
      plan_.add("erase " + real);
      plan_.written.erase(real);
    }
    return ok;
  }
  int rename_over(std::string_view from, std::string_view to) override {
    const std::string real_from = plan_.resolve(from), real_to = plan_.resolve(to);
    const int e = target_->rename_over(from, to);
    if (e == 0) {
      plan_.add("rename " + real_from + " " + real_to);
      auto w = plan_.written.find(real_from);
      if (w != plan_.written.end()) {
        plan_.written[real_to] = w->second;
        plan_.written.erase(real_from);
      }
    }
    return e;
  }
  int sync_folder() override {
    plan_.add("syncdir");
    return target_->sync_folder();
  }
  std::unique_ptr<File> create_beside(std::string_view target, std::string_view name,
                                      int* error) override {
    return wrap(name, true, true, target_->create_beside(target, name, error));
  }
  bool find_first(std::string_view pattern, Admit admit, FoundEntry* found, int* error) override {
    return target_->find_first(pattern, admit, found, error);
  }
  std::unique_ptr<confmerge::platform::FolderLock> lock_folder(int* error) override {
    auto lock = target_->lock_folder(error);
    if (lock) plan_.add("lock");
    return lock;
  }
  int could_create(std::string_view name) override { return target_->could_create(name); }
  int could_create_beside(std::string_view target, std::string_view name) override {
    return target_->could_create_beside(target, name);
  }
  int could_rename_over(std::string_view to) override { return target_->could_rename_over(to); }
  int could_erase(std::string_view name) override { return target_->could_erase(name); }
  int create_folder() override { return target_->create_folder(); }
  int folder_status(confmerge::platform::Status* out) override { return target_->folder_status(out); }
  int folder_identity(confmerge::platform::FolderIdentity* out) override {
    return target_->folder_identity(out);
  }
  int list(std::vector<std::string>* names) override { return target_->list(names); }
  int read_link(std::string_view name, std::string* target) override {
    return target_->read_link(name, target);
  }
  int make_link(std::string_view target, std::string_view name) override {
    return target_->make_link(target, name);
  }
  Date today() override { return target_->today(); }
  int write_error(std::string_view bytes) override { return target_->write_error(bytes); }
  int write_output(std::string_view bytes) override { return target_->write_output(bytes); }
  int read_key() override { return -1; }  // a failure ends the recording run
  int interrupted() override { return 0; }
  bool has_terminal() override { return false; }

 private:
  std::unique_ptr<File> wrap(std::string_view name, bool created, bool writable,
                             std::unique_ptr<File> file) {
    if (!file) return nullptr;
    // After the open or create the entry exists: its name in the folder.
    return std::make_unique<NotedFile>(plan_, plan_.resolve(name), created, writable,
                                       std::move(file));
  }

  Plan& plan_;
  std::unique_ptr<Env> target_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER PLAN\n", argv[0]);
    return 2;
  }
  std::string missing;
  const std::string root = confmerge::state_root(confmerge::platform::user_places(), &missing);
  confmerge::platform::FolderIdentity id;
  auto folder = confmerge::platform::make_posix_env(argv[1]);
  if (folder->folder_identity(&id) != 0 || root.empty()) {
    std::fprintf(stderr, "%s: no real path for %s, or no state folder\n", argv[0], argv[1]);
    return 2;
  }
  const confmerge::StateFolders state(root, id);
  Plan plan(argv[1], state.place().folder_path);
  int status = 0;
  {
    // As the program's merge runs: with its backups.
    NotingEnv env(plan, std::move(folder));
    confmerge::Backups backups(env, state.place(), /*dry=*/false);
    confmerge::BackupEnv kept(env, backups);
    auto dialog = confmerge::make_plain_dialog(env);
    status = confmerge::run(kept, *dialog, argv[1],
                            {[&](confmerge::Engine& db) { backups.keep(db); },
                             [&](confmerge::Engine& db) { backups.finish(db); },
                             {}});
  }
  plan.add_backups();
  if (status != 0) {
    std::fprintf(stderr, "%s: the run in %s ended with status %d\n", argv[0], argv[1], status);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::perror(argv[2]);
    return 2;
  }
  for (const std::string& line : plan.lines()) std::fprintf(out, "%s\n", line.c_str());
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  return 0;
}
