#include "app/cli.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/answering_dialog.h"
#include "app/backup_env.h"
#include "app/backups.h"
#include "app/dialog.h"
#include "app/dry_run.h"
#include "app/each_folder.h"
#include "app/options.h"
#include "app/output_watch.h"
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

  // The status to end with: `status`, or `failed` (when higher) when
  // something the program wrote was lost (said on standard error while that
  // still works).
  int finish(int status, int failed = kStatusFailed) {
    if (output_failed_ != 0)
      target().write_error(std::string("confmerge: write error: ") + std::strerror(output_failed_) +
                           "\n");
    if ((output_failed_ != 0 || error_failed_ != 0) && status < failed) return failed;
    return status;
  }

 private:
  int output_failed_ = 0;
  int error_failed_ = 0;
};

}  // namespace

int reported_run(platform::Env& env, platform::Env& console, Dialog& dialog,
                 const std::string& shown_folder, const std::function<void(Engine&)>& at_start,
                 bool verbose, FolderResult* result) {
  if (!verbose && result == nullptr) return run(env, dialog, shown_folder, at_start);

  ReportWatch watch(env);
  const int status = run(watch, dialog, shown_folder, at_start, result);
  if (verbose) write_verbose_report(watch.facts(), console);
  if (result != nullptr) result->take_facts(watch.take_facts());
  return status;
}

int merge_run(platform::Env& env, Dialog& dialog, const std::string& shown_folder,
              const std::string& real_path, const std::string& state_path, bool verbose,
              FolderResult* result) {
  // With a result to give, each output is compared as it is replaced.
  std::optional<OutputWatch> watched;
  if (result != nullptr) watched.emplace(env, *result);
  platform::Env& folder = watched ? static_cast<platform::Env&>(*watched) : env;
  Backups backups(folder, real_path, state_path, /*dry=*/false);
  BackupEnv kept(folder, backups);
  return reported_run(kept, env, dialog, shown_folder, [&](Engine& db) { backups.keep(db); },
                      verbose, result);
}

namespace {

int run_on(const Options& options, const FolderTurn& turn);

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
  if (options.help) {
    console.write_output(usage_text());
    return console.finish(kStatusOk);
  }
  if (options.version) {
    console.write_output(version_text());
    return console.finish(kStatusOk);
  }
  const int status = run_folders(console, options, [&](const FolderTurn& turn) {
    return run_on(options, turn);
  });
  return console.finish(status, options.check ? kCheckTrouble : kStatusFailed);
}

namespace {

int run_on(const Options& options, const FolderTurn& turn) {
  platform::Env* const env = &turn.env;
  const std::string& given = turn.folder;

  // A folder that cannot be listed cannot be run in.
  int err = 0;
  const std::string real_path = real_folder(given, &err);
  platform::FoundEntry found;
  if (err == 0) env->find_first("*", platform::Env::Admit::AnyEntry, &found, &err);
  if (err != 0) {
    const std::string why = "cannot use folder " + quote_name(given) + ": " + std::strerror(err);
    env->write_error("confmerge: " + why + "\n");
    if (turn.result != nullptr) turn.result->set_error(why);
    return kStatusFailed;
  }
  const std::string root = state_root();
  const std::string state_path = root.empty() ? "" : root + "/" + state_key(real_path);

  if (options.undo) return undo_last_run(*env, real_path, state_path, given);

  std::unique_ptr<Dialog> dialog = turn.answer == GivenAnswer::kAsk
                                       ? make_console_dialog(*env)
                                       : make_answering_dialog(*env, turn.answer);
  const std::string shown_folder = folder_name(given, real_path);
  if (options.dry_run || options.check) {
    Backups backups(*env, real_path, state_path, /*dry=*/true);
    // One of several folders: its files are named under it in the diff.
    const std::string names_under =
        !turn.one_of_several ? "" : given.ends_with('/') ? given : given + "/";
    return dry_run(*env, shown_folder, real_path, backups, *dialog, options.verbose, turn.result,
                   names_under);
  }
  return merge_run(*env, *dialog, shown_folder, real_path, state_path, options.verbose,
                   turn.result);
}

}  // namespace

}  // namespace confmerge
