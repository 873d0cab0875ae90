#include "app/undo.h"

#include <cerrno>
#include <memory>
#include <vector>

#include "app/failure_catalogue.h"
#include "app/output_look.h"
#include "app/run.h"
#include "app/state_paths.h"
#include "engine/call_stack.h"
#include "engine/failure.h"
#include "platform/dos_error.h"
#include "platform/replace.h"

namespace confmerge {

namespace {

using backup::kPutBack;

// The code a copy gives when its bytes are not the ones recorded.
constexpr int kNotAsRecorded = -3;

[[noreturn]] void refuse(Engine& db, std::string_view message, std::string_view value) {
  db.env().write_error(format_message(message, {value}) + "\n");
  throw RunEnded{1};
}

// Looks at an output; one another program holds is said, as the failure it
// is here: it cannot be put back, and it must not pass for absent.
OutputNow look(Engine& db, std::string_view name) {
  for (;;) {
    OutputNow now = look_at_output(db, db.env(), name, kPutBack, /*may_skip=*/false);
    if (!now.held) return now;
    db.raise(kPutBack.as(gen::kOpen), kQuitRetry,
             {.file_name = name, .os_code = platform::dos_error(platform::kLockConflict)});
  }
}

// Puts back one output as `before` says it was.
void put_back(Engine& db, StateStore& store, const std::string& name, const OutputBefore& before) {
  Frame frame(db.calls(), "PUT_BACK");
  platform::Env& folder = db.env();
  const std::string temp = "." + name + ".cmundo";
  for (;;) {
    int general = gen::kCreate;
    std::string failed_on = name;
    int error = 0;
    if (before.kind == OutputBefore::Kind::Absent) {
      // Made by that run: it goes. Held first, so that what stops the
      // removal (another program holding it) can be said.
      std::unique_ptr<platform::File> held = folder.open_exclusive(name, &error);
      if (held || error == ENOENT) {
        held.reset();
        error = folder.erase(name) || error == ENOENT ? 0 : EACCES;
      }
      general = gen::kWrite;
    } else if (before.kind == OutputBefore::Kind::Link) {
      const platform::Replaced r = platform::replace_with_link(folder, name, temp, before.link);
      error = r.error;
      if (r.failed == platform::ReplaceStep::CommitFolder) general = gen::kWrite;
    } else {
      std::unique_ptr<platform::File> copy = store.files().open_shared(before.copy, &error);
      if (!copy) {
        general = gen::kOpen;
        failed_on = store.shown(before.copy);
        if (error == 0) error = ENOENT;
      } else {
        bool read_failed = false;
        const auto go_on = [&folder] { return folder.interrupted() == 0; };
        const platform::Replaced r =
            platform::replace_file(folder, name, temp, [&](platform::File& fresh) {
              // The mode it had, set before a byte is written.
              if (const int e = fresh.set_mode(before.mode)) return e;
              Digest digest;
              if (const int e = copy_with_digest(*copy, fresh, &digest, &read_failed, go_on))
                return e;
              return digest == before.digest ? 0 : kNotAsRecorded;
            });
        error = r.error;
        if (r.failed == platform::ReplaceStep::Fill && error == kStopped) {
          // A signal: the output stays as it was; the run ends as any run.
          Frame stop(db.calls(), "PUT_BACK");
        }
        if (r.failed == platform::ReplaceStep::Fill && (read_failed || error == kNotAsRecorded)) {
          general = error == kNotAsRecorded ? gen::kCorruption : gen::kRead;
          failed_on = store.shown(before.copy);
        } else if (r.failed != platform::ReplaceStep::Create &&
                   r.failed != platform::ReplaceStep::Rename) {
          general = gen::kWrite;
        }
      }
    }
    if (error == 0) return;
    const Failure failure =
        general == gen::kCorruption ? backup::kDamaged.as(general) : kPutBack.as(general);
    const About about{
        .file_name = failed_on,
        .os_code = error > 0 ? platform::dos_error(error, general == gen::kWrite) : 0};
    db.raise(failure, kQuitRetry, about);  // Retry puts it back again; Quit ends the undo here
  }
}

void undo(Engine& db, const StatePlace& place, const std::string& given) {
  Frame frame(db.calls(), "UNDO");
  frame.step(1);
  StateStore store(place);
  if (!store.open(db, StateStore::Access::Change)) refuse(db, message::kNothingToUndo, given);
  store.load(db);

  frame.step(2);
  OutputsNow now;
  for (std::string_view name : kOutputs) now.emplace(std::string(name), look(db, name));
  const Record* target = store.undo_target(now);
  if (target == nullptr) refuse(db, message::kNothingToUndo, given);
  std::vector<std::string> back, edited;
  for (const auto& [name, wrote] : target->wrote) {
    const OutputBefore& before = target->before.at(name);
    if (before.kind == OutputBefore::Kind::File && before.digest == wrote) continue;  // unchanged
    const OutputNow& it = now.at(name);
    if (same_as(it, before)) continue;  // never replaced, or put back already
    if (it.kind == OutputBefore::Kind::File && it.digest == wrote)
      back.push_back(name);
    else
      edited.push_back(name);
  }
  if (!edited.empty()) {
    std::string names;
    for (const std::string& n : edited) names += (names.empty() ? "" : ", ") + n;
    refuse(db, edited.size() == 1 ? message::kUndoOneEdited : message::kUndoSomeEdited, names);
  }

  // The state in this form first, and without the records of runs that
  // replaced nothing since: they would describe outputs no longer there.
  frame.step(3);
  const long long generation = target->generation;
  store.convert_earlier(db);
  store.drop_newer(db, generation);
  const Record& record = *store.latest();

  frame.step(4);
  for (const std::string& name : back) put_back(db, store, name, record.before.at(name));

  frame.step(5);
  if (std::unique_ptr<platform::File> file = store.open_record(db, generation))
    store.add_line(db, generation, *file, kUndoneLine, /*may_skip=*/true);
}

}  // namespace

int undo_last_run(platform::Env& folder, Dialog& dialog, const StatePlace& place,
                  const std::string& given, const std::string& shown) {
  return run_task(folder, dialog, shown, [&](Engine& db) { undo(db, place, given); });
}

}  // namespace confmerge
