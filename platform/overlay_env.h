// A folder seen through the changes a run would make to it, without making
// them: the preview's run reads the real folder and keeps everything it
// writes (work tables, temporary texts, the outputs) to itself.
//
// An OverlayEnv stands on the real folder (`folder`: only read, and asked)
// and a private folder (`scratch`, see scratch_folder.h):
// - a name the run has made, written or renamed a file to is read from the
//   scratch folder; one it has erased or renamed away is missing; any
//   other name is the folder's;
// - before each change that would reach the folder (a create, an erase, a
//   rename over one of its files) the folder is asked whether it could be
//   made (Env::could_*), so that where the run would fail the preview
//   fails the same way, with the same error; the change itself is kept in
//   the scratch folder, or only noted (an erase);
// - a file of the folder opened for writing (open_exclusive: the copy
//   finish holds its target so) is opened in the folder, with the same
//   checks and the same hold, but its first change makes it a copy in the
//   scratch folder: no byte of the folder is ever written;
// - a listing (list) and a link read (read_link) see the run's changes
//   too; no link is made in the folder (make_link: ENOTSUP; a run makes
//   none, only --undo puts links back);
// - the folder lock, the clock and the console are the folder's own.
//   Commits of the scratch files are skipped: nothing of a preview has to
//   last. A commit of the folder itself (after a rename) is made, as the
//   run makes it: nothing in the folder has changed, so it costs nothing
//   and fails only where the run's would.
// Names are entries by their ASCII case fold, as the folder resolves them
// (names.h): every spelling of a name is one entry, and an entry the run
// made over one of the folder's keeps the folder's spelling. A search
// (find_first) answers from the folder's first match, left out when the
// run has made or erased an entry of its name, and the entries the run
// made. A wild-card pattern whose first match in the folder the run has
// replaced or erased would miss the folder's later matches: the run
// searches for names alone, never for such patterns.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env_wrapper.h"

namespace confmerge::platform {

class OverlayEnv final : public EnvWrapper {
 public:
  // Both must outlive the overlay and every file it hands out.
  OverlayEnv(Env& folder, Env& scratch);

  // What the run left under a name.
  enum class Fate {
    Untouched,  // the folder's entry, as it is
    Written,    // a file of the run's, in the scratch folder
    Erased,     // nothing
  };
  Fate fate(std::string_view name) const;
  // The file the run left under `name` (Written), opened for reading.
  std::unique_ptr<File> open_written(std::string_view name, int* error);

  std::unique_ptr<File> create_exclusive(std::string_view name, int* error) override;
  std::unique_ptr<File> create_beside(std::string_view target, std::string_view name,
                                      int* error) override;
  std::unique_ptr<File> open_exclusive(std::string_view name, int* error) override;
  std::unique_ptr<File> open_shared(std::string_view name, int* error) override;
  bool erase(std::string_view name) override;
  int rename_over(std::string_view from, std::string_view to) override;
  bool find_first(std::string_view pattern, Admit admit, FoundEntry* found, int* error) override;
  int could_create(std::string_view name) override;
  int could_create_beside(std::string_view target, std::string_view name) override;
  int could_rename_over(std::string_view to) override;
  int could_erase(std::string_view name) override;
  int list(std::vector<std::string>* names) override;
  int read_link(std::string_view name, std::string* target) override;
  int make_link(std::string_view target, std::string_view name) override;

 private:
  friend class OverlayFile;

  struct Entry {
    Fate fate = Fate::Untouched;
    std::string name;  // as the run gave it
    std::string spelled;  // as the folder lists it; empty until asked for
  };

  // The entry of `key` (a folded name), or nullptr when the run has not
  // touched it.
  Entry* find(const std::string& key);
  const Entry* find(const std::string& key) const;
  // The name the folder lists a Written entry under: the spelling of the
  // folder's entry it took the place of, else the name the run gave it.
  const std::string& spelled(Entry& entry);
  // A file of the folder, held for writing, becomes a copy in the scratch
  // folder: the entry's new file, with the folder file's bytes. nullptr
  // with *error set when it cannot.
  std::unique_ptr<File> copy_in(const std::string& key, std::string_view name, File& original,
                                int* error);

  Env& scratch_;
  // By folded name; the scratch folder's file of a Written entry has the
  // folded name.
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace confmerge::platform
