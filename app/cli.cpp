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
#include "app/failure_catalogue.h"
#include "app/options.h"
#include "app/quote.h"
#include "app/report_watch.h"
#include "app/run.h"
#include "app/state_paths.h"
#include "app/verbose_report.h"
#include "platform/env_wrapper.h"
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

// The console as the program writes to it: every write is checked, and the
// first that failed is kept, so that the run's end can say so (a preview or
// help text that did not reach its reader is not a success), as GNU tools
// check their standard output before they exit.
class CheckedConsole final : public platform::EnvWrapper {
 public:
  explicit CheckedConsole(std::unique_ptr<platform::Env> env) : EnvWrapper(std::move(env)) {}

  int write_output(std::string_view bytes) override {
    const int err = target().write_output(bytes);
    if (output_failed_ == 0) output_failed_ = err;
    return err;
  }
  int write_error(std::string_view bytes) override {
    const int err = target().write_error(bytes);
    if (error_failed_ == 0) error_failed_ = err;
    return err;
  }

  // The status to end with: `status`, or 1 when something the program wrote
  // was lost (said on standard error while that still works).
  int finish(int status) {
    if (output_failed_ != 0)
      target().write_error(format_message(message::kWriteError, {std::strerror(output_failed_)}) +
                           "\n");
    if ((output_failed_ != 0 || error_failed_ != 0) && status == kStatusOk) return kStatusFailed;
    return status;
  }

 private:
  int output_failed_ = 0;
  int error_failed_ = 0;
};

}  // namespace

int reported_run(platform::Env& env, platform::Env& console, Dialog& dialog,
                 const std::string& shown_folder, const std::function<void(Engine&)>& at_start,
                 bool verbose) {
  if (!verbose) return run(env, dialog, shown_folder, at_start);

  ReportWatch watch(env);
  const int status = run(watch, dialog, shown_folder, at_start);
  write_verbose_report(watch.facts(), console);
  return status;
}

int merge_run(platform::Env& env, Dialog& dialog, const std::string& shown_folder,
              const std::string& real_path, const std::string& state_path, bool verbose) {
  Backups backups(env, real_path, state_path, /*dry=*/false);
  BackupEnv kept(env, backups);
  return reported_run(kept, env, dialog, shown_folder, [&](Engine& db) { backups.keep(db); },
                      verbose);
}

namespace {

int run_on(platform::Env& env, const Options& options);

}  // namespace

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
  CheckedConsole console(platform::make_posix_env(parsed ? options.folder : "."));
  if (!parsed) {
    console.write_error(usage_error_text(error));
    return kStatusUsage;
  }
  return console.finish(run_on(console, options));
}

namespace {

int run_on(platform::Env& console, const Options& options) {
  platform::Env* const env = &console;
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
    env->write_error(format_message(message::kCannotUseFolder,
                                    {quote_name(options.folder), std::strerror(err)}) +
                     "\n");
    return kStatusFailed;
  }
  const std::string root = state_root();
  const std::string state_path = root.empty() ? "" : root + "/" + state_key(real_path);

  if (options.undo) return undo_last_run(*env, real_path, state_path, options.folder);

  std::unique_ptr<Dialog> dialog = make_console_dialog(*env);
  const std::string shown_folder = folder_name(options.folder, real_path);
  if (options.dry_run) {
    Backups backups(*env, real_path, state_path, /*dry=*/true);
    return dry_run(*env, shown_folder, real_path, backups, *dialog, options.verbose);
  }
  return merge_run(*env, *dialog, shown_folder, real_path, state_path, options.verbose);
}

}  // namespace

}  // namespace confmerge
