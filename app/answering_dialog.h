// A failure dialog that asks nobody: --answer=quit|default|retry, for cron
// jobs and tools that have no terminal, and Quit for each folder of a
// command over several folders that has none.
//
// - quit: Quit, at once; the report then writes what Quit writes.
// - default: Default where the failure offers it, else Quit.
// - retry: Retry where the failure offers it, up to kRetries times for one
//   failure (the same message asked again straight after), then Quit; a
//   failure that offers no Retry is answered Quit. The step is tried again
//   at once: nothing here waits, so a folder another run holds for longer
//   than three tries take is given up.
// Each Retry or Default it takes is told on standard error, one line:
// "confmerge: answered Default: " and the message and OS note, so that a
// log shows what was given up; a Quit is told by the report itself.
#pragma once

#include <memory>

#include "app/dialog.h"
#include "app/options.h"
#include "platform/env.h"

namespace confmerge {

inline constexpr int kRetries = 3;

// `answer` is not GivenAnswer::kAsk.
std::unique_ptr<Dialog> make_answering_dialog(platform::Env& console, GivenAnswer answer);

}  // namespace confmerge
