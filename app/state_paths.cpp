/*
 * Builds the names under which a folder's state is kept, and reads a generation number back out of
 * them. Each result depends on the arguments and fixed tables alone, so a later run finds what an
 * earlier one left. The builders and generation_of must change together: StateStore::load takes a
 * file for a record only when record_file gives its exact name again.
 */
#include "app/state_paths.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "app/failure_catalogue.h"
#include "platform/names.h"

namespace confmerge {

std::string_view output_named(std::string_view name) {
  for (std::string_view output : kOutputs)
    if (platform::equal_folded(name, output)) return output;
  return {};
}

// The arrays are paired by index, so both must keep the same order.
std::string_view ancestor_named(std::string_view name) {
  for (std::size_t i = 0; i < kAncestors.size(); ++i)
    if (platform::equal_folded(name, kAncestors[i])) return kSetupFiles[i];
  return {};
}

std::string state_root(const platform::UserPlaces& places, std::string* missing) {
  // A relative value is to be ignored, as the base directory rules say.
  using platform::absolute_place;
  if (absolute_place(places.state_home)) return *places.state_home + "/confmerge";
  if (absolute_place(places.home)) return *places.home + "/.local/state/confmerge";
  if (absolute_place(places.account_home)) return *places.account_home + "/.local/state/confmerge";
  *missing = format_message(message::kNoHomeFolder, {std::to_string(places.user)});
  return "";
}

std::string state_key(const platform::FolderIdentity& id) {
  if (!id.birth_known) return path_key(id.real_path);
  char key[96];
  // A negative birth time is written as its unsigned 64-bit wrap. The longest key takes 65 bytes
  // with its terminator.
  std::snprintf(key, sizeof key, "id-%" PRIx64 "-%" PRIx64 "-%" PRIx64 ".%09" PRIu32, id.device,
                id.inode, static_cast<std::uint64_t>(id.birth_seconds), id.birth_nanoseconds);
  return key;
}

std::string path_key(const std::string& real_path) {
  // FNV-1a, 64 bits: names the folder, it guards nothing.
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : real_path) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  // Without a slash, npos + 1 wraps to 0 and the whole text is taken; for "/" nothing is left.
  std::string base = real_path.substr(real_path.find_last_of('/') + 1);
  if (base.empty()) base = "root";
  if (base[0] == '.') base[0] = '_';  // never a hidden name
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return base + "-" + hex;
}

std::string record_file(long long generation) {
  return "g" + std::to_string(generation) + ".record";
}

std::string before_file(long long generation, std::string_view output) {
  return "g" + std::to_string(generation) + ".before." + std::string(output);
}

long long generation_of(std::string_view name) {
  if (name.size() < 3 || name[0] != 'g') return 0;
  long long n = 0;
  std::size_t i = 1;
  // At most 17 digits are read, so n cannot overflow; an 18th is then found where the dot must be,
  // and gives 0. "g12.record" gives 12.
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && i < 18; ++i)
    n = n * 10 + (name[i] - '0');
  if (i == 1 || i == name.size() || name[i] != '.') return 0;
  const std::string_view rest = name.substr(i);
  if (rest == ".record" || rest.rfind(".before.", 0) == 0) return n;
  return 0;
}

namespace legacy {
std::string wrote_file(std::string_view output) {
  return "wrote." + std::string(output);
}
std::string setup_file(std::string_view output) {
  return "setup." + std::string(output);
}
}  // namespace legacy

}  // namespace confmerge
