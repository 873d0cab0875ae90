#include "app/run.h"

#include "app/failure_report.h"
#include "engine/call_stack.h"
#include "engine/create_db.h"
#include "engine/file_services.h"
#include "merge/autoexec_merge.h"
#include "merge/config_merge.h"

namespace confmerge {

void MAIN(Engine& db) {
  Frame frame(db.calls(), "MAIN");
  frame.step(1);
  CREATE_DB(db);
  frame.step(2);
  FIXUP_CONF(db);
  frame.step(3);
  if (FILE_EXISTS(db, "AUTOEXEC.BAK")) FIXUP_AUTO(db);
}

int run(platform::Env& env, Dialog& dialog) { return run(env, dialog, nullptr); }

int run(platform::Env& env, Dialog& dialog, const std::function<void(Engine& db)>& at_start) {
  CallStack calls;
  ConsoleFailureReport report(env, calls, dialog);
  Engine db(env, report, calls);
  try {
    if (at_start) {
      Frame frame(db.calls(), "MAIN");
      frame.step(0);
      at_start(db);
    }
    MAIN(db);
  } catch (const RunEnded& ended) {
    // Quit: every open table is closed completely; no work file is erased.
    db.close_all_after_quit();
    return ended.status;
  }
  db.close_all_after_quit();  // tables the routines left open
  return 0;
}

}  // namespace confmerge
