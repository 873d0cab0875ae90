// The run's view of its folder when its result is asked for (--json,
// --check): every call goes through unchanged, but each output the run
// replaces is compared, just before, with the file it replaces, so that
// the result can tell an output created, replaced by other bytes, or
// written again with the very bytes it had (unchanged). The mode needs no
// comparing: a replacement is made with its target's mode
// (Env::create_beside).
//
// The run holds the output it replaces open while it renames the new file
// over it (and this process may not open a file twice), so the outputs the
// run opens are handed out through a thin wrapper that this view knows: the
// comparison reads the output through the run's own handle, at its own
// offsets, which moves nothing the run relies on.
//
// It stands under the backups' view (backup_env.h), which reads the setup's
// kept files in place of the outputs: here the folder's own outputs are
// read. For a preview it stands on the overlay, whose renames are the
// preview's.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/folder_result.h"
#include "platform/env_wrapper.h"

namespace confmerge {

class OutputWatch final : public platform::EnvWrapper {
 public:
  OutputWatch(platform::Env& target, FolderResult& result) : EnvWrapper(target), result_(result) {}

  std::unique_ptr<platform::File> open_exclusive(std::string_view name, int* error) override;
  std::unique_ptr<platform::File> open_shared(std::string_view name, int* error) override;
  int rename_over(std::string_view from, std::string_view to) override;

 private:
  class HeldOutput;

  std::unique_ptr<platform::File> known(std::string_view name, std::unique_ptr<platform::File> file);
  // What renaming `from` over `to` does to `to`.
  OutputFate fate_of(std::string_view from, std::string_view to);

  FolderResult& result_;
  // The outputs the run holds open now, by their names in kOutputs.
  std::map<std::string, platform::File*, std::less<>> held_;
};

}  // namespace confmerge
