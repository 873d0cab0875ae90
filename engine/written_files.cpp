/*
 * Keeps, under lower-cased file names, what the run has written and, for some closed tables, their
 * records. A name must be noted as complete before keep_records accepts its records; take_records
 * hands them out once and leaves the entry standing. kept_bytes_ is the sum of the entries'
 * records_bytes, so records leave an entry only together with a call of drop_records.
 */
#include "engine/written_files.h"

#include "engine/record_store.h"

namespace confmerge {

std::string WrittenFiles::key(std::string_view name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return k;
}

void WrittenFiles::note(std::string_view name, bool complete, std::uint64_t length) {
  Entry& e = entries_[key(name)];
  // Records kept for the former file of this name no longer match it.
  drop_records(e);
  e.complete = complete;
  e.length = length;
}

void WrittenFiles::forget(std::string_view name) {
  auto it = entries_.find(key(name));
  if (it == entries_.end()) return;
  drop_records(it->second);
  entries_.erase(it);
}

void WrittenFiles::keep_records(std::string_view name, std::shared_ptr<RecordStore> records) {
  auto it = entries_.find(key(name));
  if (it == entries_.end() || !it->second.complete || !records) return;
  const std::size_t bytes = records->bytes();
  // Records larger than the whole budget are turned away before others are dropped for them.
  if (bytes > kKeptBudget) return;
  // Room is made from the oldest kept records (few tables: a plain search).
  while (kept_bytes_ + bytes > kKeptBudget) {
    Entry* oldest = nullptr;
    for (auto& [k, e] : entries_)
      if (e.records && (oldest == nullptr || e.kept_at < oldest->kept_at)) oldest = &e;
    if (oldest == nullptr) break;
    drop_records(*oldest);
  }
  Entry& e = it->second;
  drop_records(e);
  e.records = std::move(records);
  e.records_bytes = bytes;
  e.kept_at = ++keeps_;
  kept_bytes_ += bytes;
}

std::shared_ptr<RecordStore> WrittenFiles::take_records(std::string_view name) {
  auto it = entries_.find(key(name));
  if (it == entries_.end() || !it->second.records) return nullptr;
  std::shared_ptr<RecordStore> records = std::move(it->second.records);
  // The pointer has already been moved out; this call takes its bytes off the total.
  drop_records(it->second);
  return records;
}

void WrittenFiles::drop_records(Entry& e) {
  kept_bytes_ -= e.records_bytes;
  e.records.reset();
  e.records_bytes = 0;
}

const WrittenFiles::Entry* WrittenFiles::find(std::string_view name) const {
  auto it = entries_.find(key(name));
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace confmerge
