#include "app/cli.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/answering_dialog.h"
#include "app/backup_env.h"
#include "app/backups.h"
#include "app/dialog.h"
#include "app/dry_run.h"
#include "app/each_folder.h"
#include "app/failure_catalogue.h"
#include "app/options.h"
#include "app/out_of_memory.h"
#include "app/output_watch.h"
#include "app/quote.h"
#include "app/report_watch.h"
#include "app/run.h"
#include "app/state_paths.h"
#include "app/undo.h"
#include "app/verbose_report.h"
#include "platform/env_wrapper.h"
#include "platform/posix_env.h"
#include "platform/user_places.h"

namespace confmerge {

namespace {

// The folder as the user knows it, for messages: the name given, or for the
// current folder the shell's name for it when that is this folder (it keeps
// the links the user went through), else its real path.
std::string folder_name(const std::string& given, const platform::FolderIdentity& id) {
  if (given != ".") return given;
  const platform::UserPlaces places = platform::user_places();
  platform::FolderIdentity pwd;
  if (places.working_folder && places.working_folder->front() == '/' &&
      platform::make_posix_env(*places.working_folder)->folder_identity(&pwd) == 0 &&
      pwd.device == id.device && pwd.inode == id.inode)
    return *places.working_folder;
  return id.real_path.empty() ? given : id.real_path;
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
      target().write_error(format_message(message::kWriteError, {std::strerror(output_failed_)}) +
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
                 const std::string& shown_folder, const RunHooks& hooks, bool verbose,
                 FolderResult* result, const Backups* backups) {
  if (!verbose && result == nullptr) return run(env, dialog, shown_folder, hooks);

  ReportWatch watch(env);
  const int status = run(watch, dialog, shown_folder, hooks, result);
  ReportFacts facts = watch.take_facts();
  if (backups != nullptr) backups->add_facts(&facts);
  if (verbose) write_verbose_report(facts, console);
  if (result != nullptr) result->take_facts(std::move(facts));
  return status;
}

StateFolders::StateFolders(const std::string& root_path, const platform::FolderIdentity& id) {
  const std::string key = state_key(id);
  const std::string earlier = path_key(id.real_path);
  root_ = platform::make_posix_env(root_path);
  folder_ = platform::make_posix_env(root_path + "/" + key);
  if (earlier != key) earlier_ = platform::make_posix_env(root_path + "/" + earlier);
  place_.root = root_.get();
  place_.folder = folder_.get();
  place_.earlier = earlier_.get();
  place_.root_path = root_path;
  place_.folder_path = root_path + "/" + key;
  place_.earlier_name = earlier;
  place_.real_path = id.real_path;
  place_.version = program_version();
}

std::string program_version() {
  return CONFMERGE_VERSION;
}

int merge_run(platform::Env& env, Dialog& dialog, const std::string& shown_folder,
              const StatePlace& state, bool verbose, FolderResult* result, bool three_way) {
  // With a result to give, each output is compared as it is replaced.
  std::optional<OutputWatch> watched;
  if (result != nullptr) watched.emplace(env, *result);
  platform::Env& folder = watched ? static_cast<platform::Env&>(*watched) : env;
  Backups backups(folder, state, /*dry=*/false, three_way);
  BackupEnv kept(folder, backups);
  // The report tells what the merge did, so a run that reports makes it
  // (and so does one whose result tells it).
  const bool reports = verbose || result != nullptr;
  const RunHooks hooks{[&](Engine& db) { backups.keep(db); },
                       [&](Engine& db) { backups.finish(db); },
                       [&] { return !reports && backups.result_known(); },
                       // Without the option, the previous setup's files are read only to
                       // tell what it would change.
                       three_way || reports ? &backups.new_defaults() : nullptr};
  return reported_run(kept, env, dialog, shown_folder, hooks, verbose, result, &backups);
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

  // The console, and the folder once it is known to be one. Its calls are
  // made with its owner's rights (root in a user's folder acts as the user
  // there); the console's are no file system's.
  CheckedConsole console(
      platform::make_posix_env(parsed ? options.folder : ".", platform::Rights::FolderOwner));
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
  const int failed = options.check ? kCheckTrouble : kStatusFailed;
  try {
    const int status = run_folders(console, options, [&](const FolderTurn& turn) {
      return run_on(options, turn);
    });
    return console.finish(status, failed);
  } catch (const std::bad_alloc&) {
    // Out of memory outside any run's own report (a preview's copies, the
    // report of -v): said, never an abort.
    console.write_error(out_of_memory_text());
    return console.finish(failed, failed);
  }
}

namespace {

int run_on(const Options& options, const FolderTurn& turn) {
  platform::Env* const env = &turn.env;
  const std::string& given = turn.folder;

  // A folder that cannot be listed cannot be run in.
  platform::FolderIdentity id;
  int err = env->folder_identity(&id);
  platform::FoundEntry found;
  if (err == 0) env->find_first("*", platform::Env::Admit::AnyEntry, &found, &err);
  if (err != 0) {
    const std::string text =
        format_message(message::kCannotUseFolder, {quote_name(given), std::strerror(err)});
    env->write_error(text + "\n");
    if (turn.result != nullptr) turn.result->set_error(without_program_name(text));
    return kStatusFailed;
  }
  // Where the backups are kept: a run or undo without such a place is
  // refused; a preview goes without the state.
  std::string missing;
  const std::string root = state_root(platform::user_places(), &missing);
  const bool preview = options.dry_run || options.check;
  if (root.empty() && !preview) {
    const std::string text = format_message(message::kNoStateFolder, {missing});
    env->write_error(text + "\n");
    if (turn.result != nullptr) turn.result->set_error(without_program_name(text));
    return kStatusFailed;
  }
  std::unique_ptr<StateFolders> state;
  StatePlace place;
  if (!root.empty()) {
    state = std::make_unique<StateFolders>(root, id);
    place = state->place();
  }

  std::unique_ptr<Dialog> dialog = turn.answer == GivenAnswer::kAsk
                                       ? make_console_dialog(*env)
                                       : make_answering_dialog(*env, turn.answer);
  const std::string shown = folder_name(given, id);
  if (options.undo) return undo_last_run(*env, *dialog, place, given, shown);
  if (preview) {
    Backups backups(*env, place, /*dry=*/true, options.three_way);
    // One of several folders: its files are named under it in the diff.
    const std::string names_under =
        !turn.one_of_several ? "" : given.ends_with('/') ? given : given + "/";
    return dry_run(*env, shown, id.real_path, backups, *dialog, options.verbose, turn.result,
                   names_under);
  }
  return merge_run(*env, *dialog, shown, place, options.verbose, turn.result, options.three_way);
}

}  // namespace

}  // namespace confmerge
