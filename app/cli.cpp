#include "app/cli.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/backup_env.h"
#include "app/backups.h"
#include "app/dialog.h"
#include "app/dry_run.h"
#include "app/options.h"
#include "app/run.h"
#include "app/state_paths.h"
#include "app/verbose_report.h"
#include "app/watch_env.h"
#include "platform/posix_env.h"

namespace confmerge {

namespace {

// The folder as the user knows it, for messages: the name given, or for the
// current folder the shell's name for it when that is this folder (it keeps
// the links the user went through), else its real path.
std::string folder_name(const std::string& given, const std::string& real_path) {
  if (given != ".") return given;
  std::error_code ec;
  const char* pwd = std::getenv("PWD");
  if (pwd != nullptr && *pwd == '/' && std::filesystem::equivalent(pwd, ".", ec)) return pwd;
  return real_path.empty() ? given : real_path;
}

}  // namespace

int merge_run(platform::Env& env, Dialog& dialog, const std::string& shown_folder,
              const std::string& real_path, const std::string& state_path, bool verbose) {
  Backups backups(env, real_path, state_path, /*dry=*/false);
  BackupEnv kept(env, backups);
  const auto keep = [&](Engine& db) { backups.keep(db); };
  if (!verbose) return run(kept, dialog, shown_folder, keep);

  // CONFIG.BAK is only read: as it is now is as the run reads it.
  WatchEnv watch(kept, report_work_files());
  const int status = run(watch, dialog, shown_folder, keep);
  std::string config_bak;
  read_all(env, "CONFIG.BAK", &config_bak);
  env.write_error(verbose_report(config_bak, watch.kept()));
  return status;
}

int run_command_line(int argc, char* const argv[]) {
  // Before anything is opened: no file may take a standard descriptor's
  // number.
  platform::open_standard_descriptors();
  platform::ignore_file_size_signal();
  platform::catch_interrupts();

  Options options;
  std::string error;
  const bool parsed = parse_options(argc, argv, &options, &error);

  // The console alone; the folder is only opened once it is known to be one.
  std::unique_ptr<platform::Env> env = platform::make_posix_env(parsed ? options.folder : ".");
  if (!parsed) {
    env->write_error(usage_error_text(error));
    return kStatusUsage;
  }
  if (options.help) {
    env->write_output(usage_text());
    return kStatusOk;
  }
  if (options.version) {
    env->write_output(version_text());
    return kStatusOk;
  }

  // A folder that cannot be listed cannot be run in.
  int err = 0;
  const std::string real_path = real_folder(options.folder, &err);
  platform::FoundEntry found;
  if (err == 0) env->find_first("*", platform::Env::Admit::AnyEntry, &found, &err);
  if (err != 0) {
    env->write_error("confmerge: cannot use folder " + options.folder + ": " +
                     std::strerror(err) + "\n");
    return kStatusFailed;
  }
  const std::string root = state_root();
  const std::string state_path = root.empty() ? "" : root + "/" + state_key(real_path);

  if (options.undo) return undo_last_run(*env, real_path, state_path, options.folder);

  std::unique_ptr<Dialog> dialog = make_console_dialog(*env);
  if (options.dry_run) {
    Backups backups(*env, real_path, state_path, /*dry=*/true);
    return dry_run(*env, real_path, backups, *dialog, options.verbose);
  }
  return merge_run(*env, *dialog, folder_name(options.folder, real_path), real_path, state_path,
                   options.verbose);
}

}  // namespace confmerge
