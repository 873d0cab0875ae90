#include "engine/written_files.h"

namespace confmerge {

std::string WrittenFiles::key(std::string_view name) {
  std::string k(name);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return k;
}

void WrittenFiles::note(std::string_view name, bool complete, std::uint64_t length) {
  entries_[key(name)] = Entry{complete, length};
}

void WrittenFiles::forget(std::string_view name) { entries_.erase(key(name)); }

const WrittenFiles::Entry* WrittenFiles::find(std::string_view name) const {
  auto it = entries_.find(key(name));
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace confmerge
