/*
 * Counts this process's holds in one table keyed by device and inode, so two names of the same
 * file meet in one entry. acquire tests for a conflict and records the hold under a single lock;
 * release takes it back. An entry exists only while its file is held, which is what is_held relies
 * on.
 */
#include "platform/held_files.h"

#include <map>
#include <mutex>
#include <utility>

namespace confmerge::platform {

namespace {

struct Holders {
  int shared = 0;
  bool exclusive = false;
};

using Key = std::pair<dev_t, ino_t>;

std::mutex& table_mutex() {
  static std::mutex m;
  return m;
}

std::map<Key, Holders>& table() {
  static std::map<Key, Holders> t;
  return t;
}

}  // namespace

// The source becomes inactive, so its destructor does not take the same hold back twice.
HeldFile::HeldFile(HeldFile&& other) noexcept
    : active_(std::exchange(other.active_, false)),
      dev_(other.dev_),
      ino_(other.ino_),
      mode_(other.mode_) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    // The old hold goes first; overwriting its key would leave it counted for good.
    release();
    active_ = std::exchange(other.active_, false);
    dev_ = other.dev_;
    ino_ = other.ino_;
    mode_ = other.mode_;
  }
  return *this;
}

bool HeldFile::acquire(dev_t dev, ino_t ino, HoldMode mode, HeldFile* hold) {
  std::lock_guard<std::mutex> lock(table_mutex());
  Holders& h = table()[{dev, ino}];
  // With two shared holds, a third shared one passes and makes three, while an exclusive one is
  // refused.
  if (h.exclusive || (mode == HoldMode::Exclusive && h.shared > 0)) {
    if (!h.exclusive && h.shared == 0) table().erase({dev, ino});
    return false;
  }
  if (mode == HoldMode::Exclusive)
    h.exclusive = true;
  else
    ++h.shared;
  hold->release();
  hold->active_ = true;
  hold->dev_ = dev;
  hold->ino_ = ino;
  hold->mode_ = mode;
  return true;
}

bool HeldFile::is_held(dev_t dev, ino_t ino) {
  std::lock_guard<std::mutex> lock(table_mutex());
  return table().count({dev, ino}) != 0;
}

void HeldFile::release() {
  if (!active_) return;
  active_ = false;
  std::lock_guard<std::mutex> lock(table_mutex());
  auto it = table().find({dev_, ino_});
  if (it == table().end()) return;
  if (mode_ == HoldMode::Exclusive)
    it->second.exclusive = false;
  else
    --it->second.shared;
  // The last hold removes the entry, since is_held looks at presence and not at the counts.
  if (!it->second.exclusive && it->second.shared == 0) table().erase(it);
}

}  // namespace confmerge::platform
