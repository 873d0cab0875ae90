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
//
// A table closed complete may leave its records here too, in their compact
// form (record_store.h): its next open takes them instead of reading back
// what the run has just written. Records of tables kept this way are held
// within a budget; the oldest go first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace confmerge {

class RecordStore;

class WrittenFiles {
 public:
  // Memory the kept records of closed tables may hold together.
  static constexpr std::size_t kKeptBudget = 3u << 20;

  struct Entry {
    bool complete = false;    // made from complete data, and written whole
    std::uint64_t length = 0;  // the file's length in bytes when written
    std::shared_ptr<RecordStore> records;  // the table's records, when kept
    std::size_t records_bytes = 0;
    std::uint64_t kept_at = 0;  // order of keeping: the oldest go first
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

  // The records of the table just closed under `name` (noted complete, its
  // file exactly what they are), for its next open; dropped when over the
  // budget.
  void keep_records(std::string_view name, std::shared_ptr<RecordStore> records);
  // The records kept for `name`, taken out, or nullptr.
  std::shared_ptr<RecordStore> take_records(std::string_view name);

 private:
  static std::string key(std::string_view name);
  void drop_records(Entry& e);
  std::unordered_map<std::string, Entry> entries_;
  std::size_t kept_bytes_ = 0;
  std::uint64_t keeps_ = 0;
};

}  // namespace confmerge
