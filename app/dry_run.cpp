#include "app/dry_run.h"

#include <array>
#include <optional>

#include "app/backup_env.h"
#include "app/edits_report.h"
#include "app/file_bytes.h"
#include "app/run.h"
#include "app/unified_diff.h"
#include "app/verbose_report.h"
#include "app/watch_env.h"
#include "platform/mem_env.h"

namespace confmerge {

namespace {

// The files a run reads or replaces.
constexpr std::array<std::string_view, 5> kRunFiles = {"CONFIG.BAK", "CONFIG.TXT", "CONFIG_C.TXT",
                                                       "AUTOEXEC.BAK", "AUTOEXEC.TXT"};

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// The entry of that name (without regard to case), as the folder spells it.
std::optional<platform::FoundEntry> entry(platform::Env& env, std::string_view name) {
  platform::FoundEntry found;
  int err = 0;
  if (!env.find_first(name, platform::Env::Admit::AnyEntry, &found, &err)) return std::nullopt;
  return found;
}

}  // namespace

int dry_run(platform::Env& folder, const std::string& /*folder_path*/, Backups& backups,
            Dialog& dialog, bool verbose) {
  // The run's files, copied as they are: bytes, spelling and mode. A folder
  // under one of the names stays a folder.
  platform::MemEnv mem(&folder);
  std::array<std::optional<std::string>, kRunFiles.size()> current;
  std::array<std::string, kRunFiles.size()> spelled;
  for (std::size_t i = 0; i < kRunFiles.size(); ++i) {
    spelled[i] = std::string(kRunFiles[i]);
    std::optional<platform::FoundEntry> found = entry(folder, kRunFiles[i]);
    if (!found || found->hidden) continue;
    spelled[i] = found->name;
    if (found->folder) {
      mem.make_folder(found->name);
      continue;
    }
    std::string bytes;
    if (!found->regular || read_all(folder, found->name, &bytes) != 0) continue;
    mem.put(found->name, bytes, file_mode(folder, found->name).value_or(0644));
    current[i] = std::move(bytes);
  }

  BackupEnv kept(mem, backups);
  WatchEnv watch(kept, report_work_files());
  const int status = run(watch, dialog, ".",
                         {[&](Engine& db) { backups.choose(db); },
                          {},
                          backups.new_defaults().applies() || verbose ? &backups.new_defaults()
                                                                      : nullptr});

  if (verbose) {
    std::string config_bak;
    if (auto bytes = mem.get(spelled[0])) config_bak = *bytes;
    folder.write_error(verbose_report(config_bak, watch.kept()) +
                       edits_report(backups.edits_kept()) +
                       new_defaults_report(backups.new_defaults(),
                                           watch.kept().count("2OL_USE_.TMP") != 0));
  }

  // Each output, from what it is to what the run made of it.
  const std::vector<std::string> names = mem.names();
  for (std::size_t i = 0; i < kRunFiles.size(); ++i) {
    if (output_named(kRunFiles[i]).empty()) continue;
    std::optional<std::string> result;
    for (const std::string& name : names)
      if (same_name(name, kRunFiles[i])) result = mem.get(name);
    if (!result || result == current[i]) continue;
    const std::string label = spelled[i];
    folder.write_output(unified_diff(current[i].value_or(""), *result,
                                     current[i] ? label : "/dev/null", label + " (merged)"));
  }
  return status;
}

}  // namespace confmerge
