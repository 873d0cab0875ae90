// The work files this run wrote completely: the lineage of the run's data.
//
// A work file (a table, a section file, a temporary text file) counts as
// this run's data only when this run wrote it to its end: a table closed
// with every record it should hold, a text file written through its final
// 0x1A. A file of that name left by an earlier run is stale, and one whose
// writing was given up is torn; whatever is built from either must not
// replace an output. So every attempt to create a file of the name, and
// every erase, forgets the name first, and only a finished write notes it
// again, with whether the data it was made from was complete and with the
// length it was written to. Names compare without regard to ASCII case, as
// the folder's names do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace confmerge {

class WrittenFiles {
 public:
  struct Entry {
    bool complete = false;    // made from complete data, and written whole
    std::uint64_t length = 0;  // the file's length in bytes when written
  };

  // `name` was written to its end, `length` bytes long.
  void note(std::string_view name, bool complete, std::uint64_t length);
  // `name` is being created again or erased: what was written is gone.
  void forget(std::string_view name);
  // What this run wrote under `name`, or nullptr when it wrote nothing
  // there that still stands.
  const Entry* find(std::string_view name) const;
  // True when this run wrote `name` completely and it still stands.
  bool complete(std::string_view name) const {
    const Entry* e = find(name);
    return e != nullptr && e->complete;
  }

 private:
  static std::string key(std::string_view name);
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace confmerge
