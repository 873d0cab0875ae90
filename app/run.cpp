#include "app/run.h"

#include <memory>

#include "app/failure_catalogue.h"
#include "app/failure_report.h"
#include "app/out_of_memory.h"
#include "engine/call_stack.h"
#include "engine/create_db.h"
#include "engine/file_services.h"
#include "merge/autoexec_merge.h"
#include "merge/config_merge.h"
#include "platform/dos_error.h"

namespace confmerge {

namespace {

// Takes the folder for this run, asking the report while it cannot be
// taken; Quit ends the run before anything is made.
std::unique_ptr<platform::FolderLock> hold_folder(Engine& db, const std::string& folder) {
  Frame frame(db.calls(), "MAIN");
  for (;;) {
    int error = 0;
    if (auto lock = db.env().lock_folder(&error)) return lock;
    // Retry: the only answer besides Quit.
    db.raise(folder::kHeld, kQuitRetry,
             {.file_name = folder, .os_code = platform::dos_error(error)});
  }
}

}  // namespace

void MAIN(Engine& db, NewDefaults* defaults) {
  Frame frame(db.calls(), "MAIN");
  frame.step(1);
  CREATE_DB(db);
  frame.step(2);
  FIXUP_CONF(db, defaults);
  frame.step(3);
  if (FILE_EXISTS(db, "AUTOEXEC.BAK")) FIXUP_AUTO(db, defaults);
}

std::string not_done_text(const std::vector<std::string>& kept_outputs) {
  if (kept_outputs.empty()) return "\n" + std::string(message::kNotDone);
  std::string names;
  for (const std::string& name : kept_outputs) names += (names.empty() ? "" : ", ") + name;
  return "\n" + format_message(message::kNotDoneKept, {names});
}

int run_task(platform::Env& env, Dialog& dialog, const std::string& folder,
             const std::function<void(Engine& db)>& task, FailureWatch* watch) {
  CallStack calls;
  ConsoleFailureReport report(env, calls, dialog, watch);
  // Declared before the engine, so the folder is let go only after every
  // table is closed.
  std::unique_ptr<platform::FolderLock> lock;
  Engine db(env, report, calls);
  OutOfMemoryReport memory(report);
  try {
    lock = hold_folder(db, folder);
    task(db);
  } catch (const RunEnded& ended) {
    // Quit: every open table is closed completely; no work file is erased.
    db.close_all_after_quit();
    return ended.status;
  } catch (const std::bad_alloc&) {
    // Memory ran out again while the report itself was being made: there
    // is nobody left to ask.
    db.close_all_after_quit();
    env.write_error(out_of_memory_text());
    return 1;
  }
  db.close_all_after_quit();  // tables the routines left open
  if (!db.complete()) {
    env.write_error(not_done_text(db.kept_outputs()));
    return 1;
  }
  return 0;
}

int run(platform::Env& env, Dialog& dialog, const std::string& folder, const RunHooks& hooks,
        FailureWatch* watch) {
  return run_task(env, dialog, folder, [&](Engine& db) {
    if (hooks.at_start) {
      Frame frame(db.calls(), "MAIN");
      frame.step(0);
      hooks.at_start(db);
    }
    if (!(hooks.result_known && hooks.result_known())) MAIN(db, hooks.new_defaults);
    if (hooks.at_end) {
      Frame frame(db.calls(), "MAIN");
      frame.step(4);
      hooks.at_end(db);
    }
  }, watch);
}

}  // namespace confmerge
