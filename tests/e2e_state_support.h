// Helpers for the end-to-end tests of what a run keeps outside the folder
// (the state: copies of the outputs, the record of each run) and of
// --undo: the state folder of a test's environment folder, the files in it,
// and a run of the program in this process with a layer over the folder's
// calls (to fail one chosen call) and scripted answers to the failure
// prompt.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "app/dialog.h"
#include "platform/env_wrapper.h"
#include "platform/posix_env.h"
#include "support/fault_env.h"
#include "support/test_support.h"

namespace confmerge::testing {

// The state folder the program keeps for one environment folder: the one
// folder under $XDG_STATE_HOME/confmerge, or "" when there is none.
inline std::string state_folder_of(const std::string& state_home) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(state_home + "/confmerge", ec))
    if (e.is_directory()) found.push_back(e.path().string());
  return found.size() == 1 ? found[0] : std::string();
}

// Every plain file under `folder` (not through a link), with its bytes.
inline std::vector<std::pair<std::string, std::string>> files_under(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (e.is_symlink() || !e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out.emplace_back(e.path().string(), std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return out;
}

// The file of the state folder that holds the kept setup file `name`
// (CONFIG.TXT or AUTOEXEC.TXT), as the record names it; "" when none.
inline std::string kept_setup_file(const std::string& state, const std::string& name) {
  struct stat st;
  if (stat((state + "/setup." + name).c_str(), &st) == 0) return state + "/setup." + name;
  // The newest record names it: "setup NAME FILE DIGEST".
  long long newest = -1;
  std::string record;
  for (const auto& e : std::filesystem::directory_iterator(state)) {
    const std::string n = e.path().filename().string();
    if (n.size() < 9 || n[0] != 'g' || n.substr(n.size() - 7) != ".record") continue;
    const long long g = std::atoll(n.c_str() + 1);
    if (g > newest) {
      newest = g;
      record = e.path().string();
    }
  }
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what, output, file;
    if (words >> what >> output >> file && what == "setup" && output == name)
      return state + "/" + file;
  }
  return "";
}

// A layer over the folder's calls that fails one chosen call on one name
// (without regard to case) with `error`, the `nth` time it is made.
class FailOneCall final : public platform::EnvWrapper {
 public:
  enum class Op { OpenShared, RenameOver };
  FailOneCall(std::unique_ptr<platform::Env> target, Op op, std::string name, int error,
              int nth = 1)
      : EnvWrapper(std::move(target)), op_(op), name_(std::move(name)), error_(error), left_(nth) {}

  std::unique_ptr<platform::File> open_shared(std::string_view name, int* error) override {
    if (op_ == Op::OpenShared && hits(name)) {
      *error = error_;
      return nullptr;
    }
    return EnvWrapper::open_shared(name, error);
  }
  int rename_over(std::string_view from, std::string_view to) override {
    if (op_ == Op::RenameOver && hits(to)) return error_;
    return EnvWrapper::rename_over(from, to);
  }
  bool fired() const { return left_ <= 0; }

 private:
  bool hits(std::string_view name) {
    if (left_ <= 0 || name.size() != name_.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(name[i])) !=
          std::toupper(static_cast<unsigned char>(name_[i])))
        return false;
    return --left_ == 0;
  }
  Op op_;
  std::string name_;
  int error_;
  int left_;
};

// What a run in this process did.
struct InProcessRun {
  int status = -1;
  std::string err;     // standard error, the failure prompts included
  bool fired = false;  // the chosen call was failed
};

// A real run of the program in this process, in `folder` with its state
// under `state_home`, its chosen call failed as `op`, `name`, `error` say,
// and `keys` answering the failure prompts (then the input ends: Quit).
inline InProcessRun run_in_process(const std::string& folder, const std::string& state_home,
                                   FailOneCall::Op op, const std::string& name, int error,
                                   const std::string& keys) {
  auto failing = std::make_unique<FailOneCall>(platform::make_posix_env(folder), op, name, error);
  FailOneCall& layer = *failing;
  platform::FaultEnv console(std::move(failing));
  console.set_input(keys);
  std::unique_ptr<Dialog> dialog = make_plain_dialog(console);
  platform::FolderIdentity id;
  EXPECT_EQ(console.folder_identity(&id), 0);
  const StateFolders state(state_home + "/confmerge", id);
  InProcessRun r;
  r.status = merge_run(console, *dialog, folder, state.place(), /*verbose=*/false);
  r.err = console.error_output();
  r.fired = layer.fired();
  return r;
}

}  // namespace confmerge::testing
