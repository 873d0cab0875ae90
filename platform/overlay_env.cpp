/*
 * Routes a file call by looking its folded name up in entries_: with no entry it goes to the real
 * folder, with one it goes to the scratch folder or fails as missing. A change first asks the
 * folder whether it would be allowed, then is made in scratch, and is noted in entries_ once that
 * has worked. Files handed out for writing are wrapped in OverlayFile, which calls back into
 * copy_in on its first change and so turns an untouched name into a Written one. Entries change
 * fate but are never removed, so a name the run has once changed stays cut off from the folder.
 */
#include "platform/overlay_env.h"

#include <cerrno>
#include <utility>

#include "platform/names.h"

namespace confmerge::platform {

// A file the overlay hands out for writing: a file of the scratch folder,
// whose commits are skipped, or a file of the folder held for writing,
// read where it is until its first change, which goes to a copy of it in
// the scratch folder.
class OverlayFile final : public File {
 public:
  // With copy_ set from the start, make_copy returns at once, so this form needs no overlay, key
  // or name.
  explicit OverlayFile(std::unique_ptr<File> copy) : copy_(std::move(copy)) {}
  OverlayFile(OverlayEnv& overlay, std::string key, std::string name, std::unique_ptr<File> original)
      : overlay_(&overlay),
        key_(std::move(key)),
        name_(std::move(name)),
        original_(std::move(original)) {}

  IoResult read_at(std::uint64_t offset, void* buf, std::size_t n) override {
    return current().read_at(offset, buf, n);
  }
  IoResult write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    // The copy must exist before the first byte is written, since original_ is the real file. A
    // failed copy is reported as a write of 0 bytes.
    if (int e = make_copy()) return {0, e};
    return copy_->write_at(offset, buf, n);
  }
  std::int64_t length(int* error) override { return current().length(error); }
  int truncate(std::uint64_t len) override {
    // The whole file is copied first, even for a cut to length 0.
    if (int e = make_copy()) return e;
    return copy_->truncate(len);
  }
  int sync() override { return 0; }
  void start_writeback(std::uint64_t, std::uint64_t) override {}
  int status(Status* out) override { return current().status(out); }
  // A change of mode is a change: it goes to the copy.
  int set_mode(unsigned mode) override {
    if (int e = make_copy()) return e;
    return copy_->set_mode(mode);
  }
  IoResult copy_to(File& to, std::uint64_t offset, bool* read_failed) override {
    // If the destination is an overlay file too, the copy is handed the file beneath it.
    // PosixFile::copy_to tests for its own type before it lets the kernel move the bytes, and a
    // wrapper would fail that test.
    File* into = &to;
    if (auto* other = dynamic_cast<OverlayFile*>(&to)) {
      // The destination is about to change, so it needs its scratch copy first. A failure here
      // belongs to the writing side, hence read_failed is false.
      if (int e = other->make_copy()) {
        *read_failed = false;
        return {0, e};
      }
      into = other->copy_.get();
    }
    return current().copy_to(*into, offset, read_failed);
  }

 private:
  // One of the two is set by either constructor. Once the copy exists it wins, so the handle reads
  // back its own writes.
  File& current() { return copy_ ? *copy_ : *original_; }

  // errno value, or 0 once the changes have a copy to go to.
  int make_copy() {
    // original_ stays open beside the copy, so the hold on the folder's file lasts as long as this
    // handle.
    if (copy_) return 0;
    int error = 0;
    // On failure copy_ stays null: reads go on from the original, and the next change tries again.
    copy_ = overlay_->copy_in(key_, name_, *original_, &error);
    return copy_ ? 0 : error;
  }

  OverlayEnv* overlay_ = nullptr;
  std::string key_;
  std::string name_;
  std::unique_ptr<File> original_;  // the folder's, held as the run holds it
  std::unique_ptr<File> copy_;      // the scratch folder's
};

namespace {

std::unique_ptr<File> scratch_file(std::unique_ptr<File> file) {
  // A failed open passes through as nullptr, leaving the *error the scratch folder set.
  if (!file) return nullptr;
  return std::make_unique<OverlayFile>(std::move(file));
}

}  // namespace

OverlayEnv::OverlayEnv(Env& folder, Env& scratch) : EnvWrapper(folder), scratch_(scratch) {}

OverlayEnv::Entry* OverlayEnv::find(const std::string& key) {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

const OverlayEnv::Entry* OverlayEnv::find(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

const std::string& OverlayEnv::spelled(Entry& entry) {
  if (entry.spelled.empty()) {
    FoundEntry e;
    int err = 0;
    // find_first takes a pattern, so a name containing * or ? could match some other entry; such a
    // name keeps the run's spelling. For a plain name the match ignores case: a run that wrote
    // "config.txt" over the folder's "CONFIG.TXT" gets "CONFIG.TXT" here.
    const bool literal = entry.name.find_first_of("*?") == std::string::npos;
    entry.spelled = literal && target().find_first(entry.name, Admit::AnyEntry, &e, &err) && err == 0
                        ? e.name
                        : entry.name;
  }
  return entry.spelled;
}

OverlayEnv::Fate OverlayEnv::fate(std::string_view name) const {
  const Entry* entry = find(fold_case(name));
  return entry ? entry->fate : Fate::Untouched;
}

std::unique_ptr<File> OverlayEnv::open_written(std::string_view name, int* error) {
  const std::string key = fold_case(name);
  const Entry* entry = find(key);
  if (entry == nullptr || entry->fate != Fate::Written) {
    *error = ENOENT;
    return nullptr;
  }
  return scratch_.open_shared(key, error);
}

std::unique_ptr<File> OverlayEnv::copy_in(const std::string& key, std::string_view name,
                                          File& original, int* error) {
  // A handle on a file the run has since replaced or erased writes nowhere
  // the run could read again; none of the run's handles is used so.
  if (find(key) != nullptr) {
    *error = EBADF;
    return nullptr;
  }
  std::unique_ptr<File> copy = scratch_.create_exclusive(key, error);
  if (!copy) return nullptr;
  bool read_failed = false;
  const IoResult copied = original.copy_to(*copy, 0, &read_failed);
  if (copied.error != 0) {
    // The handle is closed before the erase, because a file still held exclusively would not be
    // erased.
    copy.reset();
    scratch_.erase(key);
    *error = copied.error;
    return nullptr;
  }
  // Noted only after all bytes have arrived, so a failed copy leaves the name reading from the
  // folder.
  entries_[key] = Entry{Fate::Written, std::string(name), {}};
  return copy;
}

std::unique_ptr<File> OverlayEnv::create_exclusive(std::string_view name, int* error) {
  const std::string key = fold_case(name);
  Entry* entry = find(key);
  // The folder is asked only on the first change to a name. After that its own entry no longer
  // counts, and the scratch folder decides alone.
  if (entry == nullptr && (*error = target().could_create(name)) != 0) return nullptr;
  std::unique_ptr<File> file = scratch_.create_exclusive(key, error);
  if (!file) return nullptr;
  // A fresh Entry also clears the cached spelling, which spelled() then works out again.
  entries_[key] = Entry{Fate::Written, std::string(name), {}};
  return scratch_file(std::move(file));
}

std::unique_ptr<File> OverlayEnv::create_beside(std::string_view target_name, std::string_view name,
                                                int* error) {
  const std::string key = fold_case(name);
  // The folder's own target lends the new file its owner and mode; one the
  // run made is the run's own.
  if (find(fold_case(target_name)) == nullptr)
    *error = target().could_create_beside(target_name, name);
  else
    *error = find(key) == nullptr ? target().could_create(name) : 0;
  // A refusal returns before scratch or entries_ has changed.
  if (*error != 0) return nullptr;
  std::unique_ptr<File> file = scratch_.create_exclusive(key, error);
  if (!file) return nullptr;
  entries_[key] = Entry{Fate::Written, std::string(name), {}};
  return scratch_file(std::move(file));
}

std::unique_ptr<File> OverlayEnv::open_exclusive(std::string_view name, int* error) {
  std::string key = fold_case(name);
  const Entry* entry = find(key);
  if (entry == nullptr) {
    std::unique_ptr<File> original = target().open_exclusive(name, error);
    if (!original) return nullptr;
    return std::make_unique<OverlayFile>(*this, std::move(key), std::string(name),
                                         std::move(original));
  }
  if (entry->fate == Fate::Erased) {
    *error = ENOENT;
    return nullptr;
  }
  return scratch_file(scratch_.open_exclusive(key, error));
}

std::unique_ptr<File> OverlayEnv::open_shared(std::string_view name, int* error) {
  const std::string key = fold_case(name);
  const Entry* entry = find(key);
  if (entry == nullptr) return target().open_shared(name, error);
  if (entry->fate == Fate::Erased) {
    *error = ENOENT;
    return nullptr;
  }
  return scratch_file(scratch_.open_shared(key, error));
}

bool OverlayEnv::erase(std::string_view name) {
  const std::string key = fold_case(name);
  Entry* entry = find(key);
  if (entry == nullptr) {
    if (target().could_erase(name) != 0) return false;
    // No scratch file stands behind this entry; the note alone hides the folder's file.
    entries_[key] = Entry{Fate::Erased, std::string(name), {}};
    return true;
  }
  // The scratch file goes first, so if its erase is refused the entry stays Written and still has
  // its file.
  if (entry->fate == Fate::Erased || !scratch_.erase(key)) return false;
  entry->fate = Fate::Erased;
  return true;
}

int OverlayEnv::rename_over(std::string_view from, std::string_view to) {
  const std::string from_key = fold_case(from);
  const std::string to_key = fold_case(to);
  const Entry* source = find(from_key);
  if (source != nullptr && source->fate == Fate::Erased) return ENOENT;
  if (source == nullptr) {
    // A file of the folder moved: the run never moves one, but the move
    // is kept here all the same, on a copy.
    int error = 0;
    std::unique_ptr<File> original = target().open_shared(from, &error);
    if (!original) return error;
    // The returned handle is dropped within this condition, so the copy is no longer held when it
    // is renamed below.
    if (copy_in(from_key, from, *original, &error) == nullptr) return error;
  }
  // Without this return, the last two assignments would hit the same entry and leave the file
  // marked Erased.
  if (from_key == to_key) return 0;
  if (find(to_key) == nullptr) {
    if (int e = target().could_rename_over(to)) return e;
  }
  if (int e = scratch_.rename_over(from_key, to_key)) return e;
  entries_[to_key] = Entry{Fate::Written, std::string(to), {}};
  entries_[from_key].fate = Fate::Erased;
  return 0;
}

bool OverlayEnv::find_first(std::string_view pattern, Admit admit, FoundEntry* found, int* error) {
  FoundEntry real;
  bool have_real = target().find_first(pattern, admit, &real, error);
  if (*error != 0) return false;
  // Compared by folded name, so an entry the run made or erased hides the folder's file under any
  // spelling.
  if (have_real && find(fold_case(real.name)) != nullptr) have_real = false;
  const std::string* made = nullptr;
  for (auto& [key, entry] : entries_) {
    // Matching ignores case, so the name as the run gave it will do, and the folder is asked for a
    // spelling only on a match.
    if (entry.fate != Fate::Written || !pattern_matches(pattern, entry.name)) continue;
    if (admit == Admit::FilesOnly && entry.name.front() == '.') continue;
    const std::string& name = spelled(entry);
    if (made == nullptr || name < *made) made = &name;
  }
  // The smaller name in byte order wins, as in the sorted search of PosixEnv: a made "B.TXT" gives
  // way to the folder's "A.TXT".
  if (made != nullptr && (!have_real || *made < real.name)) {
    *found = FoundEntry{};
    found->name = *made;
    found->regular = true;
    found->hidden = made->front() == '.';
    return true;
  }
  if (have_real) *found = std::move(real);
  return have_real;
}

int OverlayEnv::could_create(std::string_view name) {
  const std::string key = fold_case(name);
  // For an erased name the scratch folder has no file, so the folder's old entry does not stand in
  // the way.
  return find(key) ? scratch_.could_create(key) : target().could_create(name);
}

int OverlayEnv::could_create_beside(std::string_view target_name, std::string_view name) {
  if (find(fold_case(target_name)) == nullptr) return target().could_create_beside(target_name, name);
  return could_create(name);
}

int OverlayEnv::could_rename_over(std::string_view to) {
  const std::string key = fold_case(to);
  return find(key) ? scratch_.could_rename_over(key) : target().could_rename_over(to);
}

int OverlayEnv::could_erase(std::string_view name) {
  const std::string key = fold_case(name);
  const Entry* entry = find(key);
  if (entry == nullptr) return target().could_erase(name);
  return entry->fate == Fate::Erased ? ENOENT : scratch_.could_erase(key);
}

int OverlayEnv::list(std::vector<std::string>* names) {
  if (int e = target().list(names)) return e;
  // The folder's entries the run has not touched, then the run's files.
  std::erase_if(*names, [&](const std::string& name) { return find(fold_case(name)) != nullptr; });
  // If the folder has A.TXT and B.TXT, and the run erased the first and wrote "b.txt", both are
  // dropped above and B.TXT is added back once, in the folder's spelling.
  for (auto& [key, entry] : entries_)
    if (entry.fate == Fate::Written) names->push_back(spelled(entry));
  return 0;
}

int OverlayEnv::read_link(std::string_view name, std::string* link) {
  const Entry* entry = find(fold_case(name));
  if (entry == nullptr) return target().read_link(name, link);
  // What the run left there is a plain file, or nothing.
  return entry->fate == Fate::Erased ? ENOENT : EINVAL;
}

int OverlayEnv::make_link(std::string_view, std::string_view) { return ENOTSUP; }

}  // namespace confmerge::platform
