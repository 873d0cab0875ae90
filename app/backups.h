// What a run keeps outside the environment's folder, and how the next run
// and --undo use it.
//
// The state folder ($XDG_STATE_HOME/confmerge/<key>/, see state_paths.h)
// holds, under flat names:
//   folder           the environment folder's real path
//   setup.NAME       CONFIG.TXT / AUTOEXEC.TXT as the environment's setup
//                    wrote them: the new file a run merges into
//   wrote.NAME       what the last run wrote to each output
//   g<N>.record      generation N: one line per output as it was before
//                    that run, "present MODE NAME ours|-" or
//                    "absent - NAME -" ("ours": the run before wrote it)
//   g<N>.before.NAME the output's bytes before that run
//   UNDO             the generation --undo puts back: the last run that
//                    changed an output
// Every file is written beside its final name, committed and renamed over
// it, as CURRENT is in a log-structured store: a crash at any moment leaves
// either the old state or the new one, never a record that lies.
//
// A run, in order: at its start (after the folder lock, before anything is
// read) it keeps the outputs as generation UNDO+1 and decides, for
// CONFIG.TXT and AUTOEXEC.TXT, where the new file comes from; just before
// each output is replaced, the first change makes that generation the one
// UNDO names, and wrote.NAME takes the fresh bytes. A run that changes
// nothing leaves UNDO on the run before it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/file_bytes.h"
#include "engine/engine.h"
#include "platform/env.h"

namespace confmerge {

// The files a run replaces, as the state names them.
inline constexpr std::array<std::string_view, 3> kOutputs = {"CONFIG.TXT", "CONFIG_C.TXT",
                                                             "AUTOEXEC.TXT"};
// The outputs that are also the setup's new files.
inline constexpr std::array<std::string_view, 2> kSetupFiles = {"CONFIG.TXT", "AUTOEXEC.TXT"};

// The output `name` stands for (without regard to case), or "".
std::string_view output_named(std::string_view name);

// One output as a run found it. Its bytes are not held: the file stays
// open (shared) while the run's start keeps it, and is closed before the
// merges begin.
struct OutputFile {
  bool present = false;
  unsigned mode = 0;
  bool ours = false;  // it is what the last run wrote
  std::unique_ptr<platform::File> file;
};

class Backups {
 public:
  // `folder` is the environment's folder, `folder_path` its real path,
  // `state_path` its state folder. A dry run reads the state and never
  // writes it.
  Backups(platform::Env& folder, std::string folder_path, std::string state_path, bool dry);
  ~Backups();

  // A real run's start: keeps every output as the next generation and
  // renews the setup copies, committed to disk; a failure is reported as a
  // write error on the state file (Retry, Quit) before anything is replaced.
  void keep(Engine& db);
  // A dry run's start: the same choice of setup files, writing nothing.
  void choose();

  // The state file a run reads in place of `name` (the last run wrote what
  // is there now: its setup file is the new file), or "".
  std::string substitute_for(std::string_view name) const;
  platform::Env& state() { return *state_; }

  // Just before the output `name` is replaced by the file `fresh`. errno
  // value of a failure to read `fresh`, or 0.
  int before_replace(std::string_view name, platform::File& fresh);

 private:
  void look();
  int commit(std::string_view name, const ByteSource& bytes, const Failure& failure);

  platform::Env& folder_;
  std::string folder_path_;
  std::string state_path_;
  bool dry_;
  std::unique_ptr<platform::Env> state_;
  Engine* db_ = nullptr;
  std::map<std::string, OutputFile, std::less<>> before_;
  std::map<std::string, std::string, std::less<>> substitutes_;
  long long generation_ = 0;   // the one this run keeps
  long long previous_ = 0;     // the one UNDO named at the start
  bool promoted_ = false;
  bool state_made_ = false;
};

// --undo: puts back the outputs of the generation UNDO names. Writes what
// it refuses, or that there is nothing to undo, to standard error; gives
// the exit status.
int undo_last_run(platform::Env& folder, const std::string& folder_path,
                  const std::string& state_path, const std::string& folder_shown);

}  // namespace confmerge
