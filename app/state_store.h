// The state folder of one environment folder: found (or made), checked,
// read, written and cleared of what nothing needs any more.
//
// - Found: the state root and the state folder must be the user's own and
//   closed to other users' writes (as ssh asks of ~/.ssh); otherwise what
//   another user planted there would be merged into the user's files, and
//   what the user keeps there would be open to others. A folder that fails
//   this is refused with a message naming it and saying what to do, and the
//   run ends (status 1) before anything is read or written. A real run
//   makes the folders, 0700, with their missing parents; the state version
//   1.1.0 kept under the folder's real path is moved to the folder's
//   identity (state_paths.h), when it records this very path.
// - Read: every record (state_record.h); the newest is the last run's, and
//   says which one --undo puts back. A record that does not read is a
//   failure report naming it (Corruption detected; Retry, Quit): nothing is
//   changed. Version 1.1.0's state is read into a record of the same form,
//   and written in this form by the first run or undo that writes state.
// - Written: a generation's copies are made by the run (files()), then its
//   record is committed once, with one folder commit for the copies and the
//   record together, and lines are added to it as the run goes.
// - Cleared: once the newest record is committed, every file of the state
//   that neither it nor the generation --undo would put back names is
//   removed.
// Every failure goes through the failure report: subsystem BACKUP
// (backup:: in failure_catalogue.h), the state file or folder named by its full path.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/output_look.h"
#include "app/state_record.h"
#include "engine/engine.h"
#include "platform/env.h"

namespace confmerge {

// Where the state of one environment folder is, as the command line found
// it. The Envs outlive the store. With no root (no place for the state at
// all), there is no state: a preview then runs as a first run would.
struct StatePlace {
  platform::Env* root = nullptr;     // $XDG_STATE_HOME/confmerge
  platform::Env* folder = nullptr;   // the environment folder's own state folder
  platform::Env* earlier = nullptr;  // where version 1.1.0 kept it, when that is another folder
  std::string root_path;             // their paths, for messages
  std::string folder_path;
  std::string earlier_name;  // the earlier folder's name in the root
  std::string real_path;     // the environment folder's real path
  std::string version;       // this program's version, for the records
};

// The outputs as they are now, by name.
using OutputsNow = std::map<std::string, OutputNow, std::less<>>;

class StateStore {
 public:
  explicit StateStore(StatePlace place);
  const StatePlace& place() const { return place_; }

  enum class Access {
    Look,    // read it where it is (a preview)
    Change,  // move version 1.1.0's folder to its key, make none (--undo)
    Make,    // the same, and make it when there is none (a run)
  };
  // Finds the state folder (and moves or makes it, as `access` allows) and
  // checks it: a refusal ends the run. False when there is none.
  bool open(Engine& db, Access access);
  // Reads the records.
  void load(Engine& db);

  // The newest record (the last run's), or none.
  const Record* latest() const;
  // Whether `output`, as it is now, is what the last run left there: it
  // wrote it, or found it as the run before had written it and left it.
  bool ours(std::string_view output, const OutputNow& now) const;
  // What the last run left in `output` (by its digest), for a run that
  // cannot look at it to carry on; none when not known.
  std::optional<Digest> last_written(std::string_view output) const;
  // The generation --undo puts back, given the outputs as they are now: the
  // last run's when it replaced an output, else the one it would have put
  // back; none when nothing is left to undo.
  const Record* undo_target(const OutputsNow& now) const;
  // The number of the next run's generation.
  long long next_generation() const;

  // The state folder, for a run's copies.
  platform::Env& files() { return *place_.folder; }
  // A state file's full path, quoted, as messages show it.
  std::string shown(std::string_view file) const;

  // Commits `record` as its generation's file (after the copies it names,
  // which must be written), with one folder commit for all. Its file stays
  // open in *open for lines to be added. Failures are reported (Retry,
  // Quit, and Default when `may_skip`); false after Default.
  bool commit_record(Engine& db, const Record& record, std::unique_ptr<platform::File>* open,
                     bool may_skip);
  // Adds `line` to an open record and commits it (as commit_record).
  bool add_line(Engine& db, long long generation, platform::File& record, std::string_view line,
                bool may_skip);
  // Opens the committed record of `generation` to add lines to it.
  std::unique_ptr<platform::File> open_record(Engine& db, long long generation);
  // Writes version 1.1.0's state in this form, when that is what was read.
  void convert_earlier(Engine& db);
  // Removes the records newer than `generation`, committed.
  void drop_newer(Engine& db, long long generation);
  // Removes every file of the state that neither the newest record nor the
  // record of generation `undo` (the one --undo puts back; 0 for none)
  // names. Nothing is reported: what stays is only unused.
  void clear(long long undo);

 private:
  bool checked(Engine& db, platform::Env& env, const std::string& path);
  void read_earlier(Engine& db, const std::vector<std::string>& names);
  std::string read_file(Engine& db, platform::Env& env, const std::string& name);
  Digest digest_of_file(Engine& db, const std::string& name);

  StatePlace place_;
  bool open_ = false;
  std::map<long long, Record> records_;  // by generation
  bool earlier_form_ = false;            // read from version 1.1.0's files
};

}  // namespace confmerge
