// The files this process holds open, by device and inode.
//
// flock() alone does not refuse every second open within one process (two
// shared holds coexist, and the checks on erase and replace must know about
// the process's own holds), so this table is consulted before every lock:
// a file held exclusively cannot be opened again, a file held shared only
// shared.
#pragma once

#include <sys/types.h>

namespace confmerge::platform {

enum class HoldMode { Shared, Exclusive };

// One entry in the table, released when destroyed.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile() { release(); }
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Enters the file in the table; false (and an empty hold) when this
  // process already holds it in a conflicting way.
  static bool acquire(dev_t dev, ino_t ino, HoldMode mode, HeldFile* hold);
  // True when this process holds the file in any way.
  static bool is_held(dev_t dev, ino_t ino);

  void release();

 private:
  bool active_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  HoldMode mode_ = HoldMode::Shared;
};

}  // namespace confmerge::platform
