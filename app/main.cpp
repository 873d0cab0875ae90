// confmerge: run in the folder that holds CONFIG.BAK and CONFIG.TXT (and
// AUTOEXEC.BAK and AUTOEXEC.TXT); takes no arguments and asks nothing when
// all goes well.
#include <memory>

#include "app/dialog.h"
#include "app/run.h"
#include "platform/posix_env.h"

int main() {
  auto env = confmerge::platform::make_posix_env(".");
  auto dialog = confmerge::make_console_dialog(*env);
  return confmerge::run(*env, *dialog);
}
