// An output (CONFIG.TXT, CONFIG_C.TXT, AUTOEXEC.TXT) as it is in the folder
// now: absent, a plain file, a symbolic link (and what it points at) or
// something else, with the digest of the bytes it holds; and the one step
// that asks the failure report until a step succeeds, for the state and
// --undo.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/digest.h"
#include "app/failure_catalogue.h"
#include "app/state_record.h"
#include "engine/engine.h"
#include "platform/env.h"

namespace confmerge {

struct OutputNow {
  OutputBefore::Kind kind = OutputBefore::Kind::Absent;
  unsigned mode = 0;             // a plain file's permission bits
  std::string link;              // what a link points at
  std::optional<Digest> digest;  // the bytes it holds (through a link); none when none
  bool held = false;             // another program holds it: not looked at
  bool skipped = false;          // looking at it failed and was given up (Default)
};

// Whether the output is as a run found it.
bool same_as(const OutputNow& now, const OutputBefore& before);

// Looks at the output `name` of `folder`. With `copy` given, its bytes are
// copied there as they are read (*copy_failed then tells whether a failure
// was writing the copy, named `copy_name` in the report). A failure is
// reported as `concern`: Retry looks again, Default (when
// `may_skip`) gives the output up (skipped). Another program holding it is
// no failure: held, nothing said. `go_on` may stop a long read (kStopped:
// the result is then skipped).
OutputNow look_at_output(Engine& db, platform::Env& folder, std::string_view name,
                         const backup::Concern& concern, bool may_skip,
                         platform::File* copy = nullptr, const std::string& copy_name = {},
                         const GoOn& go_on = nullptr);

// Makes `attempt` until it gives 0, asking the failure report after each
// failure (`failure`, on `file_name`; Retry and Quit, and Default when
// `may_skip`). True when it
// succeeded, false after Default. Quit ends the run (RunEnded). `writing`
// chooses the DOS error an EIO is shown as.
bool keep_trying(Engine& db, const Failure& failure, const std::string& file_name, bool may_skip,
                 bool writing, const std::function<int()>& attempt);

}  // namespace confmerge
