// Keeps a copy of chosen work files just before the run erases them, so
// that what the merges did can be told afterwards (verbose_report.h)
// without the merges knowing.
#pragma once

#include <map>
#include <set>
#include <string>

#include "app/file_bytes.h"
#include "platform/env_wrapper.h"

namespace confmerge {

class WatchEnv final : public platform::EnvWrapper {
 public:
  // `names` in capitals.
  WatchEnv(platform::Env& target, std::set<std::string> names)
      : EnvWrapper(target), names_(std::move(names)) {}

  bool erase(std::string_view name) override {
    std::string key(name);
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (names_.count(key) != 0) {
      std::string bytes;
      if (read_all(target(), name, &bytes) == 0) kept_[key] = std::move(bytes);
    }
    return target().erase(name);
  }

  // The last bytes each watched file had before it was erased, by name in
  // capitals.
  const std::map<std::string, std::string>& kept() const { return kept_; }

 private:
  std::set<std::string> names_;
  std::map<std::string, std::string> kept_;
};

}  // namespace confmerge
