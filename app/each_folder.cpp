#include "app/each_folder.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "app/failure_catalogue.h"
#include "app/quote.h"
#include "platform/env_wrapper.h"
#include "platform/posix_env.h"

namespace confmerge {

namespace {

// A folder of several: its files through its own Env, its console the
// command's. Its first message on standard error comes after a line naming
// the folder, and its last one is ended, so that the next folder's start
// on a line of their own.
class FolderOfSeveral final : public platform::EnvWrapper {
 public:
  FolderOfSeveral(const std::string& folder, platform::Env& console)
      : EnvWrapper(platform::make_posix_env(folder, platform::Rights::FolderOwner)), folder_(folder), console_(console) {}
  ~FolderOfSeveral() override {
    if (!line_ended_) console_.write_error("\n");
  }

  int write_error(std::string_view bytes) override {
    if (bytes.empty()) return 0;
    if (!named_) {
      named_ = true;
      // The text that follows either starts a line of its own (a Quit's
      // text), or is put on the next one.
      std::string name = format_message(message::kFolderHeading, {quote_name(folder_)});
      if (bytes.front() != '\n') name += '\n';
      if (const int err = console_.write_error(name)) return err;
    }
    line_ended_ = bytes.back() == '\n';
    return console_.write_error(bytes);
  }
  int write_output(std::string_view bytes) override { return console_.write_output(bytes); }
  int read_key() override { return console_.read_key(); }
  bool key_follows(int wait_ms) override { return console_.key_follows(wait_ms); }
  void discard_typeahead() override { console_.discard_typeahead(); }
  int interrupted() override { return console_.interrupted(); }
  bool has_terminal() override { return console_.has_terminal(); }

 private:
  const std::string& folder_;
  platform::Env& console_;
  bool named_ = false;
  bool line_ended_ = true;
};

// The status of one folder's turn, with its result line written.
int take_turn(const FolderTurn& turn, bool check, const RunFolder& run_one) {
  const int status = run_one(turn);
  const int given = check && turn.result != nullptr
                        ? check_status(status, turn.result->changed())
                        : status;
  if (turn.result != nullptr) turn.result->finish(given);
  return given;
}

}  // namespace

int check_status(int run_status, bool changed) {
  if (run_status == kStatusOk) return changed ? kCheckChanges : kCheckSame;
  // A failure is trouble; a signal keeps its own status.
  return std::max(run_status, kCheckTrouble);
}

int run_folders(platform::Env& console, const Options& options, const RunFolder& run_one) {
  const bool check = options.check;
  const bool dry_run = options.dry_run || check;
  // Standard output's buffer for the --json lines, made only for them: a
  // run without them allocates nothing more than it did.
  std::optional<DiffOutput> out;
  if (options.json) out.emplace(console);
  const auto flush = [&] {
    if (out) out->flush();
  };
  const auto result_for = [&](const std::string& folder) -> std::unique_ptr<FolderResult> {
    if (!options.json && !check) return nullptr;
    return std::make_unique<FolderResult>(folder, dry_run, out ? &*out : nullptr);
  };

  if (options.folders.size() <= 1) {
    const std::unique_ptr<FolderResult> result = result_for(options.folder);
    const int status = take_turn({console, options.folder, result.get(), options.answer, false},
                                 check, run_one);
    flush();
    return status;
  }

  // Nobody at a terminal: a failure ends its folder's run, and the next
  // folder starts.
  const GivenAnswer answer = options.answer != GivenAnswer::kAsk ? options.answer
                             : console.has_terminal()            ? GivenAnswer::kAsk
                                                                 : GivenAnswer::kQuit;
  int worst = kStatusOk;
  for (const std::string& folder : options.folders) {
    if (const int signal = console.interrupted()) return 128 + signal;
    const std::unique_ptr<FolderResult> result = result_for(folder);
    int status;
    {
      FolderOfSeveral env(folder, console);
      status = take_turn({env, folder, result.get(), answer, true}, check, run_one);
    }
    flush();
    worst = std::max(worst, status);
    if (const int signal = console.interrupted()) return 128 + signal;
  }
  return worst;
}

}  // namespace confmerge
