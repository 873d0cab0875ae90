#include "platform/mem_env.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/names.h"

namespace confmerge::platform {

namespace mem_detail {

// One entry's state. The folder's name holds one reference and every open
// handle another, so a handle outlives an erase or a rename of its name.
struct Node {
  std::string bytes;
  unsigned mode = 0644;
  unsigned owner = 0;  // owner and group numbers: those of the user unless
  unsigned group = 0;  // copied from a replaced file
  bool folder = false;
  bool link = false;       // a symbolic link to `target`, a name here
  std::string target;
  bool made_here = false;  // created through this Env: a work file, no input
  int readers = 0;         // shared holds
  bool writer = false;     // an exclusive hold

  bool held() const { return writer || readers > 0; }
  bool read_only() const { return (mode & 0222) == 0; }
};

struct Folder {
  std::map<std::string, std::shared_ptr<Node>, std::less<>> entries;
  bool locked = false;
};

}  // namespace mem_detail

namespace {

using mem_detail::Folder;
using mem_detail::Node;

// The permission bits a new file of the user gets: 0666 under the usual
// umask 022.
constexpr unsigned kNewFileMode = 0644;
// A work file holds the user's lines: readable by the owner only.
constexpr unsigned kWorkFileMode = 0600;
// Links followed in a row before a name counts as a loop (ELOOP).
constexpr int kMaxLinks = 8;
// No file grows past this: a write or cut beyond it fails as a file-size
// limit would, instead of exhausting the process's memory.
constexpr std::uint64_t kMaxLength = std::uint64_t{1} << 30;

class MemFile final : public File {
 public:
  MemFile(std::shared_ptr<Node> node, bool exclusive) : node_(std::move(node)), exclusive_(exclusive) {
    if (exclusive_)
      node_->writer = true;
    else
      ++node_->readers;
  }
  ~MemFile() override {
    if (exclusive_)
      node_->writer = false;
    else
      --node_->readers;
  }

  IoResult read_at(std::uint64_t offset, void* buf, std::size_t n) override {
    const std::string& bytes = node_->bytes;
    if (offset >= bytes.size()) return {};
    const std::size_t got = std::min<std::uint64_t>(n, bytes.size() - offset);
    std::memcpy(buf, bytes.data() + offset, got);
    return {got, 0};
  }

  IoResult write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (offset > kMaxLength || n > kMaxLength - offset) return {0, EFBIG};
    std::string& bytes = node_->bytes;
    const auto* p = static_cast<const char*>(buf);
    try {
      // A gap before the offset reads as zeros; the part past the end is
      // appended, which grows the string geometrically.
      if (offset > bytes.size()) bytes.append(offset - bytes.size(), '\0');
      const std::size_t inside = std::min<std::uint64_t>(n, bytes.size() - offset);
      std::memcpy(bytes.data() + offset, p, inside);
      bytes.append(p + inside, n - inside);
    } catch (const std::bad_alloc&) {
      return {0, ENOSPC};  // memory is this file system's disk
    }
    return {n, 0};
  }

  std::int64_t length(int* error) override {
    *error = 0;
    return static_cast<std::int64_t>(node_->bytes.size());
  }

  int truncate(std::uint64_t len) override {
    if (len > kMaxLength) return EFBIG;
    try {
      node_->bytes.resize(len, '\0');
    } catch (const std::bad_alloc&) {
      return ENOSPC;
    }
    return 0;
  }

  int sync() override { return 0; }

  int status(Status* out) override {
    *out = Status{EntryKind::File, node_->mode, node_->owner, node_->group, true};
    return 0;
  }

  int set_mode(unsigned mode) override {
    node_->mode = mode & 07777;
    return 0;
  }

 private:
  std::shared_ptr<Node> node_;
  bool exclusive_;
};

class MemFolderLock final : public FolderLock {
 public:
  explicit MemFolderLock(std::shared_ptr<Folder> folder) : folder_(std::move(folder)) {
    folder_->locked = true;
  }
  ~MemFolderLock() override { folder_->locked = false; }

 private:
  std::shared_ptr<Folder> folder_;
};

}  // namespace

MemEnv::MemEnv(Env* console) : folder_(std::make_shared<Folder>()), console_(console) {}

MemEnv::~MemEnv() = default;

// --- loading and inspecting ---------------------------------------------------

void MemEnv::put(std::string_view name, std::string_view bytes, unsigned mode) {
  auto node = std::make_shared<Node>();
  node->bytes.assign(bytes);
  node->mode = mode & 07777;
  node->owner = node->group = runner_;
  // A new state: handles open on an earlier file of that name keep theirs.
  folder_->entries.insert_or_assign(std::string(name), std::move(node));
}

void MemEnv::make_folder(std::string_view name) {
  auto node = std::make_shared<Node>();
  node->folder = true;
  node->mode = 0755;
  folder_->entries.insert_or_assign(std::string(name), std::move(node));
}

void MemEnv::put_link(std::string_view name, std::string_view target) {
  auto node = std::make_shared<Node>();
  node->link = true;
  node->target.assign(target);
  node->mode = 0777;
  folder_->entries.insert_or_assign(std::string(name), std::move(node));
}

std::optional<std::string> MemEnv::get(std::string_view name) const {
  auto it = folder_->entries.find(name);
  if (it == folder_->entries.end() || it->second->folder || it->second->link) return std::nullopt;
  return it->second->bytes;
}

std::optional<std::string> MemEnv::link_target(std::string_view name) const {
  auto it = folder_->entries.find(name);
  if (it == folder_->entries.end() || !it->second->link) return std::nullopt;
  return it->second->target;
}

std::optional<unsigned> MemEnv::mode_of(std::string_view name) const {
  auto it = folder_->entries.find(name);
  if (it == folder_->entries.end() || it->second->folder || it->second->link) return std::nullopt;
  return it->second->mode;
}

void MemEnv::remove_folder() {
  folder_->entries.clear();
  resolved_.clear();
  exists_ = false;
}

bool MemEnv::missing(int* error) const {
  if (exists_) return false;
  *error = ENOENT;
  return true;
}

std::vector<std::string> MemEnv::names() const {
  std::vector<std::string> out;
  out.reserve(folder_->entries.size());
  for (const auto& entry : folder_->entries) out.push_back(entry.first);
  return out;
}

const std::string& MemEnv::error_output() const { return error_output_; }
const std::string& MemEnv::output() const { return output_; }

// --- names --------------------------------------------------------------------

// As PosixEnv: each name is resolved once per Env, so the entry read under a
// name is the entry later replaced under any spelling of it. Only existing
// entries are remembered; a name made later gets the spelling it is made
// with. The map is in byte order, so the first folded match is the one the
// rules pick.
std::string MemEnv::resolve(std::string_view name) {
  std::string key = fold_case(name);
  if (auto it = resolved_.find(key); it != resolved_.end()) return it->second;
  const auto& entries = folder_->entries;
  auto found = entries.find(name);
  if (found == entries.end())
    found = std::find_if(entries.begin(), entries.end(),
                         [name](const auto& entry) { return equal_folded(entry.first, name); });
  if (found == entries.end()) return std::string(name);
  resolved_.emplace(std::move(key), found->first);
  return found->first;
}

// --- files --------------------------------------------------------------------

// A new, empty file under `real` with the given permission bits and owner
// numbers, after removing an old entry that may go (see
// Env::create_exclusive).
std::unique_ptr<File> MemEnv::create_fresh(const std::string& real, unsigned mode, unsigned owner,
                                           unsigned group, int* error) {
  if ((*error = create_check(real)) != 0) return nullptr;
  auto& entries = folder_->entries;
  auto node = std::make_shared<Node>();
  node->mode = mode;
  node->owner = owner;
  node->group = group;
  node->made_here = true;
  entries.insert_or_assign(real, node);
  *error = 0;
  return std::make_unique<MemFile>(std::move(node), true);
}

// What stands under `real` may make room for a new file: not a folder, a
// read-only file or a held one.
int MemEnv::create_check(const std::string& real) const {
  const auto& entries = folder_->entries;
  auto it = entries.find(real);
  if (it == entries.end()) return 0;
  const Node& old = *it->second;
  if (old.folder) return EISDIR;
  if (old.read_only()) return EACCES;
  if (old.held()) return kLockConflict;
  return 0;
}

std::unique_ptr<File> MemEnv::create_exclusive(std::string_view name, int* error) {
  if (missing(error)) return nullptr;
  return create_fresh(resolve(name), kWorkFileMode, runner_, runner_, error);
}

// The file create_beside would replace: a plain file under `real`, or nullptr.
static const mem_detail::Node* beside_target(const Folder& folder, const std::string& real) {
  auto it = folder.entries.find(real);
  const bool plain = it != folder.entries.end() && !it->second->folder && !it->second->link;
  return plain ? it->second.get() : nullptr;
}

std::unique_ptr<File> MemEnv::create_beside(std::string_view target, std::string_view name,
                                            int* error) {
  if (missing(error)) return nullptr;
  // What the new file must carry, taken before it exists.
  unsigned mode = kNewFileMode & private_mask_;
  unsigned owner = runner_, group = runner_;
  if (const Node* old = beside_target(*folder_, resolve(target))) {
    // It would not be replaced, and a read-only copy could not be erased.
    if (old->read_only()) {
      *error = EACCES;
      return nullptr;
    }
    mode = old->mode;
    owner = old->owner;
    group = old->group;
  }
  return create_fresh(resolve(name), mode, owner, group, error);
}

std::unique_ptr<File> MemEnv::open_exclusive(std::string_view name, int* error) {
  if (missing(error)) return nullptr;
  auto it = folder_->entries.find(resolve(name));
  if (it == folder_->entries.end()) {
    *error = ENOENT;
    return nullptr;
  }
  const Node& node = *it->second;
  // Never through a symbolic link: the file itself is written.
  *error = node.link     ? ELOOP
           : node.folder ? EISDIR
           : node.read_only() ? EACCES
           : node.held()      ? kLockConflict
                              : 0;
  if (*error != 0) return nullptr;
  return std::make_unique<MemFile>(it->second, true);
}

std::unique_ptr<File> MemEnv::open_shared(std::string_view name, int* error) {
  if (missing(error)) return nullptr;
  auto it = folder_->entries.find(resolve(name));
  // Reading goes through links, to the entry of the name they hold.
  for (int links = 0; it != folder_->entries.end() && it->second->link; ++links) {
    if (links == kMaxLinks) {
      *error = ELOOP;
      return nullptr;
    }
    it = folder_->entries.find(it->second->target);
  }
  if (it == folder_->entries.end()) {
    *error = ENOENT;
    return nullptr;
  }
  const Node& node = *it->second;
  *error = node.folder ? EISDIR : node.writer ? kLockConflict : 0;
  if (*error != 0) return nullptr;
  // A new output is never more open than the most private input read.
  if (!node.made_here) private_mask_ &= (node.mode & 0077) | 0700;
  return std::make_unique<MemFile>(it->second, false);
}

// A plain file under `real` that may go: not a link, not read-only, not
// held.
int MemEnv::erase_check(const std::string& real) const {
  if (!exists_) return ENOENT;
  auto it = folder_->entries.find(real);
  if (it == folder_->entries.end()) return ENOENT;
  const Node& node = *it->second;
  if (node.folder) return EISDIR;
  if (node.link) return ELOOP;
  if (node.read_only()) return EACCES;
  if (node.held()) return kLockConflict;
  return 0;
}

bool MemEnv::erase(std::string_view name) {
  const std::string real = resolve(name);
  if (erase_check(real) != 0) return false;
  folder_->entries.erase(real);
  return true;
}

// A read-only target is not replaced. A held one is: every hold here is
// the program's own (the copy finish holds its target while it renames), as
// PosixEnv lets the process's own holds be.
static int rename_target_check(const Folder& folder, const std::string& dst) {
  const Node* old = beside_target(folder, dst);
  return old != nullptr && old->read_only() ? EACCES : 0;
}

int MemEnv::rename_over(std::string_view from, std::string_view to) {
  if (!exists_) return ENOENT;
  auto& entries = folder_->entries;
  const std::string src = resolve(from);
  const std::string dst = resolve(to);  // an existing target keeps its spelling
  if (int e = rename_target_check(*folder_, dst)) return e;
  auto target = entries.find(dst);
  auto source = entries.find(src);
  if (source == entries.end()) return ENOENT;
  if (source == target) return 0;
  if (target != entries.end()) {
    if (target->second->folder && !source->second->folder) return EISDIR;
    if (!target->second->folder && source->second->folder) return ENOTDIR;
  }
  std::shared_ptr<Node> node = std::move(source->second);
  entries.erase(source);
  entries.insert_or_assign(dst, std::move(node));
  return 0;
}

int MemEnv::sync_folder() { return exists_ ? 0 : ENOENT; }

bool MemEnv::find_first(std::string_view pattern, Admit admit, FoundEntry* found, int* error) {
  if (missing(error)) return false;
  *error = 0;
  for (const auto& [name, node] : folder_->entries) {
    if (!pattern_matches(pattern, name)) continue;
    const bool hidden = !name.empty() && name[0] == '.';
    // Classified by what a link leads to; a dangling one is neither.
    const Node* leads_to = node.get();
    for (int links = 0; leads_to != nullptr && leads_to->link; ++links) {
      auto it = links < kMaxLinks ? folder_->entries.find(leads_to->target) : folder_->entries.end();
      leads_to = it == folder_->entries.end() ? nullptr : it->second.get();
    }
    const bool regular = leads_to != nullptr && !leads_to->folder;
    const bool folder = leads_to != nullptr && leads_to->folder;
    if (admit == Admit::FilesOnly && (!regular || hidden)) continue;
    found->name = name;
    found->regular = regular;
    found->folder = folder;
    found->hidden = hidden;
    found->system = false;
    return true;
  }
  return false;
}

std::unique_ptr<FolderLock> MemEnv::lock_folder(int* error) {
  if (missing(error)) return nullptr;
  if (folder_->locked) {
    *error = kLockConflict;
    return nullptr;
  }
  *error = 0;
  return std::make_unique<MemFolderLock>(folder_);
}

// --- checks -------------------------------------------------------------------

int MemEnv::could_create(std::string_view name) {
  int error = 0;
  if (missing(&error)) return error;
  return create_check(resolve(name));
}

int MemEnv::could_create_beside(std::string_view target, std::string_view name) {
  int error = 0;
  if (missing(&error)) return error;
  if (const Node* old = beside_target(*folder_, resolve(target)); old && old->read_only())
    return EACCES;
  return could_create(name);
}

int MemEnv::could_rename_over(std::string_view to) {
  int error = 0;
  if (missing(&error)) return error;
  const std::string dst = resolve(to);
  if (int e = rename_target_check(*folder_, dst)) return e;
  auto target = folder_->entries.find(dst);
  return target != folder_->entries.end() && target->second->folder ? EISDIR : 0;
}

int MemEnv::could_erase(std::string_view name) { return erase_check(resolve(name)); }

// --- the folder itself ------------------------------------------------------------

int MemEnv::create_folder() {
  if (!exists_) {
    exists_ = true;
    folder_status_ = Status{EntryKind::Folder, 0700, runner_, runner_, true};
  }
  return 0;
}

int MemEnv::folder_status(Status* out) {
  int error = 0;
  if (missing(&error)) return error;
  *out = folder_status_;
  out->runners = folder_status_.owner == runner_;
  return 0;
}

int MemEnv::folder_identity(FolderIdentity* out) {
  int error = 0;
  if (missing(&error)) return error;
  *out = identity_;
  return 0;
}

int MemEnv::list(std::vector<std::string>* names) {
  int error = 0;
  if (missing(&error)) return error;
  *names = this->names();
  return 0;
}

int MemEnv::read_link(std::string_view name, std::string* target) {
  int error = 0;
  if (missing(&error)) return error;
  auto it = folder_->entries.find(resolve(name));
  if (it == folder_->entries.end()) return ENOENT;
  if (!it->second->link) return EINVAL;
  *target = it->second->target;
  return 0;
}

int MemEnv::make_link(std::string_view target, std::string_view name) {
  int error = 0;
  if (missing(&error)) return error;
  const std::string real = resolve(name);
  if (folder_->entries.count(real) != 0) return EEXIST;
  put_link(real, target);
  return 0;
}

// --- clock and console ----------------------------------------------------------

Date MemEnv::today() { return console_ ? console_->today() : Date{2026, 12, 13}; }

int MemEnv::write_error(std::string_view bytes) {
  if (console_) return console_->write_error(bytes);
  error_output_.append(bytes);
  return 0;
}

int MemEnv::write_output(std::string_view bytes) {
  if (console_) return console_->write_output(bytes);
  output_.append(bytes);
  return 0;
}

int MemEnv::read_key() { return console_ ? console_->read_key() : -1; }

int MemEnv::interrupted() { return console_ ? console_->interrupted() : 0; }

bool MemEnv::has_terminal() { return console_ ? console_->has_terminal() : false; }

}  // namespace confmerge::platform
