// What a run keeps outside the environment's folder, and how it uses what
// the last run kept (the state folder: state_store.h, its records:
// state_record.h).
//
// A run, in order:
// 1. At its start (the folder held, nothing read yet), keep(): each output
//    is looked at and copied into the state as this run's generation, with
//    its digest; CONFIG.BAK and AUTOEXEC.BAK are read for theirs. Whether
//    CONFIG.TXT and AUTOEXEC.TXT are still what the last run left there
//    decides where the merge takes the setup's file from: while they are,
//    from the setup's file the last run kept (checked against its digest),
//    so that a second run merges from the same files as the first; once the
//    setup (or the user) has written one anew, that file is the setup's,
//    and its copy is kept as such.
// 2. Just before an output is replaced (before_replace()): when the new
//    bytes differ from the old, the record is committed (the first time,
//    with the copies) or a line added to it, naming what the output will
//    hold. Nothing is written for an output that stays as it was: a run
//    that changes nothing leaves the state as it found it.
// 3. At its end (finish()), "done", and every file nothing needs any more
//    is removed.
// A failure in any of this is reported (backup:: in failure_catalogue.h): Retry, Quit,
// and Default where it only leaves an output as it was. An output whose
// copy could not be made, or that another program holds, is not replaced.
//
// A dry run (choose()) makes the same choice of setup files and writes
// nothing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/state_record.h"
#include "app/state_store.h"
#include "engine/engine.h"
#include "platform/env.h"

namespace confmerge {

class Backups {
 public:
  // `folder` is the environment's folder, `place` where its state is kept.
  // A dry run's Backups reads the state and never writes it.
  Backups(platform::Env& folder, StatePlace place, bool dry);
  ~Backups();

  // A real run's start (step 1).
  void keep(Engine& db);
  // A dry run's start: the same choice of setup files, writing nothing.
  void choose(Engine& db);
  // A run's end (step 3), when it reached it.
  void finish(Engine& db);

  // After keep(): whether the merge would come to what the outputs already
  // hold, so that it need not be made. That is so when the last run that
  // changed something reached its end with every step done, and since then
  // nothing it read or wrote has changed by a byte: each output is what it
  // left there, CONFIG.BAK and AUTOEXEC.BAK have the digests it read, and
  // it merged into the same kept setup files (keep() checked their digests)
  // with the same program and options. The merge is a function of those
  // bytes alone; any other case gets a real merge.
  bool result_known() const;

  // The state file a run reads in place of `name` (the last run wrote what
  // is there now: its setup file is the new file), or "".
  std::string substitute_for(std::string_view name) const;
  // Opens that file; a failure is reported (Retry, Quit).
  std::unique_ptr<platform::File> open_substitute(std::string_view name, int* error);
  // Whether `name` is a setup file another program held when the run
  // looked at it: the run then reads it as held too, since whether it is
  // the last run's result (and the kept setup file is to be read instead)
  // is not known.
  bool held_at_start(std::string_view name) const;

  // Just before the output `name` is replaced by the file `fresh` (step 2).
  // 0, or an errno value: a failure to read `fresh`, or the lock conflict
  // for an output that is to be left as it was (its reason was reported).
  int before_replace(std::string_view name, platform::File& fresh);
  // The output `name` was replaced.
  void replaced(std::string_view name);

 private:
  struct Output {
    OutputNow now;
    bool kept = false;  // its copy is made: it may be replaced
    std::unique_ptr<platform::File> copy;
    bool changed = false;  // replaced by other bytes
  };

  void look(Engine& db, bool copy);
  void choose_setup_files(Engine& db);
  InputRead read_old_file(Engine& db, std::string_view name);
  bool commit_copy(Engine& db, std::string_view name);

  platform::Env& folder_;
  StateStore store_;
  bool dry_;
  Engine* db_ = nullptr;
  bool state_ = false;  // there is a state folder
  long long generation_ = 0;
  Record record_;  // this run's, as it will be committed
  std::map<std::string, Output, std::less<>> outputs_;
  std::map<std::string, std::string, std::less<>> substitutes_;
  std::unique_ptr<platform::File> record_file_;  // open once committed
  bool changed_ = false;                         // an output was replaced by other bytes
};

}  // namespace confmerge
