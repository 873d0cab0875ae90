// A private folder for files that must not be seen in the user's folder.
//
// A preview keeps everything its run writes here (see overlay_env.h). The
// folder is made fresh under $TMPDIR (an absolute path), else /tmp, with a
// name nobody else can take and readable by its owner only (0700), and it
// is removed with everything in it when the ScratchFolder goes, however
// the preview ends (a process killed outright cannot remove anything: its
// folder is left under the temporary folder, named confmerge-preview.*).
// The files are reached through `env()`, a PosixEnv on the folder.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace confmerge::platform {

class ScratchFolder {
 public:
  // Makes the folder; nullptr with *error set when it cannot be made.
  // `avoid` is a folder the scratch folder must not be made in (the
  // user's): when the temporary folder is that one, /tmp is used instead,
  // or /var/tmp (EEXIST when that is the same folder too).
  static std::unique_ptr<ScratchFolder> make(const std::string& avoid, int* error);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  Env& env() { return *env_; }
  const std::string& path() const { return path_; }

 private:
  explicit ScratchFolder(std::string path);

  std::string path_;
  std::unique_ptr<Env> env_;
};

// The folder a scratch folder is made in: $TMPDIR when it is an absolute
// path, else /tmp.
std::string temporary_folder();

}  // namespace confmerge::platform
