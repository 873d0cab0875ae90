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
//
// An output the user edited since the last run keeps the edit. While the
// setup has not run since (CONFIG.BAK, or AUTOEXEC.BAK for AUTOEXEC.TXT,
// is what the last run read), the merge reads the kept setup files, never
// the edited output, and just before the output is replaced (settle()) its
// bytes are merged three ways (three_way.h): the base is what the last
// run's merge made of those same files, ours the output as it is, theirs
// what this run's merge made. With the same program and options the merge
// makes the same bytes again, and the output stays as the user left it.
// Where the last run had other options (--three-way added or dropped), its
// merge is made again in memory with them (remake.h) and checked against
// its digest, and the three ways are merged for real. Where it cannot be
// made again (another version merged differently), the base is not known:
// the output stays as the user left it, and -v says so. A run that
// writes other bytes than its merge made notes the merge's digest in its
// record ("merged"), so that the next run knows the edits as kept ones.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state_record.h"
#include "app/state_store.h"
#include "app/report_facts.h"
#include "app/three_way.h"
#include "engine/engine.h"
#include "merge/new_defaults.h"
#include "platform/env.h"

namespace confmerge {

class Backups {
 public:
  // `folder` is the environment's folder, `place` where its state is kept.
  // A dry run's Backups reads the state and never writes it. With
  // `three_way`, settings the user never changed take the new setup's
  // (new_defaults.h); its record says so among its options.
  Backups(platform::Env& folder, StatePlace place, bool dry, bool three_way = false);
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
  // The state file holding the previous setup's file that `name` (one of
  // kAncestors) stands for, or "" when the state has none for this run.
  std::string ancestor_for(std::string_view name) const;
  // Opens it; a failure is reported (Retry, Quit).
  std::unique_ptr<platform::File> open_ancestor(std::string_view name, int* error);

  // The rule of --three-way (it tells what it would do without it), for
  // the run's merges.
  NewDefaults& new_defaults() { return new_defaults_; }

  // Just before the output `name` is replaced by a file of the digest
  // `wrote` (step 2). 0, or the lock conflict for an output that is to be
  // left as it was (its reason was reported).
  int before_replace(std::string_view name, const Digest& wrote);
  // The output `name` was replaced.
  void replaced(std::string_view name);

  // Whether the output `name` may have been edited since the last run and
  // its bytes must go through settle().
  bool keeps_edits(std::string_view name) const;
  // Turns *bytes, what this run's merge made of `name`, into what the
  // output is to hold: the same, or the user's edits kept. 0, or the errno
  // value of a failed read of the output.
  int settle(std::string_view name, std::string* bytes);
  // What settle() did, for -v.
  const std::vector<EditKept>& edits_kept() const { return edits_kept_; }
  // Adds what the report of -v tells from the backups: the edits kept, the
  // new defaults.
  void add_facts(ReportFacts* facts) const;

 private:
  struct Output {
    OutputNow now;
    bool kept = false;  // its copy is made: it may be replaced
    std::unique_ptr<platform::File> copy;
    bool changed = false;  // replaced by other bytes
  };

  std::unique_ptr<platform::File> open_kept_setup_file(const std::string& file, int* error);
  void look(Engine& db, bool copy);
  void choose_setup_files(Engine& db);
  void find_edits(Engine& db);
  void find_ancestors();
  std::optional<std::string> last_merge(const std::string& output);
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
  // Outputs that may hold the user's edits, with the digest of what the
  // last run's merge made there.
  std::map<std::string, Digest, std::less<>> last_made_;
  std::map<std::string, std::string, std::less<>> edited_;  // their bytes, where they differ
  std::map<std::string, Digest, std::less<>> merged_;  // this run's merge, where it wrote other bytes
  std::map<std::string, Digest, std::less<>> settled_;  // what settle() gave, by output
  std::vector<EditKept> edits_kept_;
  NewDefaults new_defaults_;
  // The last run's merge made again (last_merge()), once asked for: none
  // inside when it could not be.
  std::optional<std::optional<std::map<std::string, std::string, std::less<>>>> remade_;
};

}  // namespace confmerge
