// keep_work: runs confmerge once in FOLDER and keeps its line tables.
//
//   keep_work FOLDER
//
// The run is the program's own (the same engine, merges and platform), but
// the erasing of its table files (*.dbf) is refused, so that after the run
// the folder holds every table as the run left it beside the outputs. Two
// builds are compared byte for byte this way (scripts/bench.sh
// --compare-with): a change for speed must leave outputs and tables alone.
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/dialog.h"
#include "app/run.h"
#include "platform/env_wrapper.h"
#include "platform/posix_env.h"

namespace {

class KeepingEnv final : public confmerge::platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  bool erase(std::string_view name) override {
    if (name.size() > 4) {
      std::string_view ext = name.substr(name.size() - 4);
      if (ext == ".dbf" || ext == ".DBF") return false;
    }
    return EnvWrapper::erase(name);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  KeepingEnv env(confmerge::platform::make_posix_env(argv[1]));
  auto dialog = confmerge::make_plain_dialog(env);
  return confmerge::run(env, *dialog);
}
