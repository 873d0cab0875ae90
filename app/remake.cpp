/*
 * Copies the given files into an in-memory folder, runs MAIN on an engine over it, and collects
 * the outputs found there afterwards. A reported failure unwinds as RunEnded; that, or an engine
 * that is not complete, gives no result.
 */
#include "app/remake.h"

#include "app/run.h"
#include "app/state_paths.h"
#include "engine/call_stack.h"
#include "engine/engine.h"
#include "engine/failure.h"
#include "merge/new_defaults.h"
#include "platform/mem_env.h"

namespace confmerge {

namespace {

// Nobody to ask: any failure ends the run made again.
class EndAtFailure final : public FailureReport {
 public:
  Answer report(const FailureRecord&) override { throw RunEnded{}; }
};

}  // namespace

std::optional<FileBytes> remake_merge(const FileBytes& inputs, bool three_way) {
  platform::MemEnv folder;
  for (const auto& [name, bytes] : inputs) folder.put(name, bytes);
  EndAtFailure report;
  CallStack calls;
  NewDefaults defaults(three_way);
  try {
    Engine db(folder, report, calls);
    MAIN(db, &defaults);
    if (!db.complete()) return std::nullopt;
  } catch (const RunEnded&) {
    return std::nullopt;
  }
  FileBytes outputs;
  // An output absent from the folder gets no entry, which keeps it distinct from an empty one.
  for (std::string_view name : kOutputs)
    if (std::optional<std::string> bytes = folder.get(name)) outputs.emplace(name, *bytes);
  return outputs;
}

}  // namespace confmerge
