/*
 * Runs the program once per plan on freshly laid out folders and gathers what the run did into a
 * RunRecord, which violations() then judges. Calls go from the entry through a Watch and a
 * FaultEnv to the backend's Env, while the backend itself lays out and reads back the folders
 * outside those layers. The watches of folder and state share one Counter, so the cap bounds the
 * run as a whole. Both the promise and a Check can start more runs through the same harness, and
 * each of these lays out the folders anew.
 */
#include "sweep/harness.h"

#include <csignal>
#include <memory>
#include <utility>

#include "app/dialog.h"
#include "app/run.h"
#include "platform/env_wrapper.h"
#include "support/fault_env.h"
#include "platform/names.h"

namespace confmerge::sweep {

namespace {

// Gives the bit for the place of `name` in `names`, compared with case folded: the third name
// gives 4. A name not in the list gives 0, so callers can OR the result in without a test. The
// list must be no longer than an unsigned has bits.
template <std::size_t N>
unsigned bit_of(const std::array<const char*, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (platform::equal_folded(names[i], name)) return 1u << i;
  return 0;
}

// The calls of a run, over both of its Envs, against the cap.
struct Counter {
  // The last call number that still goes through. `calls` keeps growing past it, since refused
  // calls are counted too.
  std::size_t cap;
  std::size_t calls = 0;
};

// Counts the calls of a run and stops one that will not end: past the cap
// every call fails, the key input has ended and a signal asks the run to
// end. Notes the inputs and outputs another program held.
class Watch final : public platform::EnvWrapper {
 public:
  Watch(platform::Env& target, Counter& counter) : EnvWrapper(target), counter_(counter) {}

  std::size_t calls() const { return counter_.calls; }
  // True only once a call has been refused: with a cap of 3 the third call still passes, and the
  // fourth brings the count to 4 and ends the run. A run of exactly `cap` calls is not endless.
  bool over() const { return counter_.calls > counter_.cap; }
  unsigned held_inputs() const { return held_inputs_; }
  unsigned inputs_met_holder() const { return met_holder_; }
  unsigned held_outputs() const { return held_outputs_; }

  // Counts one call; true when it may go through.
  bool admit() { return ++counter_.calls <= counter_.cap; }

  std::unique_ptr<platform::File> create_exclusive(std::string_view name, int* error) override {
    if (!admit()) return refused(error);
    return watched(target().create_exclusive(name, error));
  }
  std::unique_ptr<platform::File> create_beside(std::string_view t, std::string_view name,
                                                int* error) override {
    if (!admit()) return refused(error);
    return watched(target().create_beside(t, name, error));
  }
  std::unique_ptr<platform::File> open_exclusive(std::string_view name, int* error) override {
    if (!admit()) return refused(error);
    auto f = target().open_exclusive(name, error);
    // Unlike a held input, a held output keeps its bit for the rest of the run, even when a later
    // open succeeds.
    if (!f && *error == platform::kLockConflict) held_outputs_ |= bit_of(kOutputs, name);
    return watched(std::move(f));
  }
  std::unique_ptr<platform::File> open_shared(std::string_view name, int* error) override {
    if (!admit()) return refused(error);
    auto f = target().open_shared(name, error);
    // An input is read as empty when the last open of it met another
    // program (a run with backups opens it earlier too, to keep it).
    const unsigned bit = bit_of(kInputs, name);
    if (!f && *error == platform::kLockConflict) {
      held_inputs_ |= bit;
      met_holder_ |= bit;
    } else {
      // Every other outcome clears the bit, a different failure included. A conflict followed by a
      // good open thus leaves the input out of held_inputs_ but still in met_holder_.
      held_inputs_ &= ~bit;
    }
    return watched(std::move(f));
  }
  bool erase(std::string_view name) override { return admit() && target().erase(name); }
  int rename_over(std::string_view from, std::string_view to) override {
    if (!admit()) return EIO;
    int e = target().rename_over(from, to);
    // The conflict is about the file being replaced, so the bit is that of `to`, not of the source
    // name.
    if (e == platform::kLockConflict) held_outputs_ |= bit_of(kOutputs, to);
    return e;
  }
  int sync_folder() override { return admit() ? target().sync_folder() : EIO; }
  bool find_first(std::string_view pattern, Admit admit_what, platform::FoundEntry* found,
                  int* error) override {
    if (!admit()) {
      *error = EIO;
      return false;
    }
    return target().find_first(pattern, admit_what, found, error);
  }
  std::unique_ptr<platform::FolderLock> lock_folder(int* error) override {
    if (!admit()) {
      *error = EIO;
      return nullptr;
    }
    return target().lock_folder(error);
  }
  int create_folder() override { return admit() ? target().create_folder() : EIO; }
  int folder_status(platform::Status* out) override {
    return admit() ? target().folder_status(out) : EIO;
  }
  int folder_identity(platform::FolderIdentity* out) override {
    return admit() ? target().folder_identity(out) : EIO;
  }
  int list(std::vector<std::string>* names) override { return admit() ? target().list(names) : EIO; }
  int read_link(std::string_view name, std::string* link) override {
    return admit() ? target().read_link(name, link) : EIO;
  }
  int make_link(std::string_view link, std::string_view name) override {
    return admit() ? target().make_link(link, name) : EIO;
  }
  int could_create(std::string_view name) override {
    return admit() ? target().could_create(name) : EIO;
  }
  int could_create_beside(std::string_view t, std::string_view name) override {
    return admit() ? target().could_create_beside(t, name) : EIO;
  }
  int could_rename_over(std::string_view to) override {
    return admit() ? target().could_rename_over(to) : EIO;
  }
  int could_erase(std::string_view name) override {
    return admit() ? target().could_erase(name) : EIO;
  }
  int read_key() override { return admit() ? target().read_key() : -1; }
  // Asking for a signal is not counted as a call. Past the cap the answer is SIGTERM each time, so
  // a loop that polls for signals learns that it must stop even if it ignores failed calls.
  int interrupted() override { return over() ? SIGTERM : target().interrupted(); }

 private:
  // Keeps the calls on an open file under the same cap as those on the folder. It refers to its
  // Watch, so it must be gone before the Watch is.
  class File final : public platform::File {
   public:
    File(Watch& watch, std::unique_ptr<platform::File> target)
        : watch_(watch), target_(std::move(target)) {}
    platform::IoResult read_at(std::uint64_t offset, void* buf, std::size_t n) override {
      if (!watch_.admit()) return {0, EIO};
      return target_->read_at(offset, buf, n);
    }
    platform::IoResult write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
      if (!watch_.admit()) return {0, EIO};
      return target_->write_at(offset, buf, n);
    }
    std::int64_t length(int* error) override {
      if (!watch_.admit()) {
        *error = EIO;
        return -1;
      }
      return target_->length(error);
    }
    int truncate(std::uint64_t len) override {
      return watch_.admit() ? target_->truncate(len) : EIO;
    }
    int sync() override { return watch_.admit() ? target_->sync() : EIO; }
    void start_writeback(std::uint64_t offset, std::uint64_t n) override {
      // Passed on uncounted and even past the cap: it returns nothing, so a refusal could not be
      // reported.
      target_->start_writeback(offset, n);
    }
    int status(platform::Status* out) override {
      return watch_.admit() ? target_->status(out) : EIO;
    }
    int set_mode(unsigned mode) override { return watch_.admit() ? target_->set_mode(mode) : EIO; }

   private:
    Watch& watch_;
    std::unique_ptr<platform::File> target_;
  };

  std::unique_ptr<platform::File> watched(std::unique_ptr<platform::File> f) {
    // A failed open must stay null, with the error the target set; a wrapper around null would
    // look like an open file.
    if (!f) return nullptr;
    return std::make_unique<File>(*this, std::move(f));
  }
  static std::unique_ptr<platform::File> refused(int* error) {
    *error = EIO;
    return nullptr;
  }

  Counter& counter_;
  unsigned held_inputs_ = 0;
  unsigned met_holder_ = 0;  // any open of the input, the last or not
  unsigned held_outputs_ = 0;
};

// The plain prompt, noting each Default given to a failure of the text
// import that names an input ("Error TEXTIN/1001  Open error: config.bak").
class WatchedDialog final : public Dialog {
 public:
  // The prompt works on the Env given here, which is the folder's Watch in a run, so the keys it
  // reads from that Env count against the cap as well.
  explicit WatchedDialog(platform::Env& env) : inner_(make_plain_dialog(env)) {}
  unsigned defaulted_inputs() const { return defaulted_; }
  int asked() const { return asked_; }

  DialogResult ask(std::string_view message, std::string_view os_note,
                   const std::vector<std::string>& choices) override {
    ++asked_;
    DialogResult r = inner_->ask(message, os_note, choices);
    // The kind is tested first because `choice` is used as an index into `choices` only for a
    // chosen answer. The answer itself goes back to the program unchanged.
    if (r.kind == DialogResult::Kind::Chosen && choices[r.choice] == "Default") {
      // The last ": " is taken, so an earlier one in the message does no harm, and colon + 2 is
      // where the name starts. A name that is no input adds no bit.
      const std::size_t colon = message.rfind(": ");
      const bool import = message.find(" TEXTIN/") != std::string_view::npos;
      if (import && colon != std::string_view::npos)
        defaulted_ |= bit_of(kInputs, message.substr(colon + 2));
    }
    return r;
  }

 private:
  std::unique_ptr<Dialog> inner_;
  unsigned defaulted_ = 0;
  int asked_ = 0;
};

}  // namespace

// The promise's callback holds `this`, so a harness must stay where it was built; a copy would
// still run through the first one. The callback uses entry_ and state_before_, which are declared
// before promise_ and so are set up by then.
Harness::Harness(Backend& folder, Files before, Entry entry, Check check, Backend* state,
                 Files state_before)
    : folder_(folder),
      state_(state),
      entry_(entry ? std::move(entry)
                   : [](platform::Env& env, platform::Env*, Dialog& dialog) {
                       // Used when the entry given is empty; it leaves the state Env aside.
                       return confmerge::run(env, dialog);
                     }),
      check_(std::move(check)),
      state_before_(std::move(state_before)),
      promise_(std::move(before), [this](const Files& files, int* status) {
        const RunRecord r = run_from(files, state_before_, entry_);
        *status = r.outcome.status;
        return r.outcome.after;
      }) {}

std::vector<std::string> Harness::violations(const RunRecord& record) {
  std::vector<std::string> why;
  // The check may make further runs, which overwrite both folders. The tests after it therefore
  // look only at `record`, which carries its own copy of what the run left.
  if (check_) check_(*this, record, &why);
  if (preview_) {
    if (record.outcome.after != promise_.before()) why.push_back("the preview changed the folder");
    if (record.outcome.endless) why.push_back("the run did not end by itself (stopped by the harness)");
    // The status of a run stopped at the cap is not reported, as the forced end brought it about
    // and the line above already tells of it.
    if (record.outcome.status != 0 && record.outcome.status != 1 && !record.outcome.endless)
      why.push_back("status " + std::to_string(record.outcome.status));
    return why;
  }
  const std::vector<std::string> broken = promise_.violations(record.outcome);
  why.insert(why.end(), broken.begin(), broken.end());
  return why;
}

RunRecord Harness::run(const FaultPlan& plan, Answers answers, bool keep_log) {
  return run_with(promise_.before(), state_before_, entry_, plan, answers, keep_log);
}

RunRecord Harness::run_from(const Files& folder, const Files& state, const Entry& entry) {
  return run_with(folder, state, entry, FaultPlan{}, Answers::Default, false);
}

RunRecord Harness::run_with(const Files& folder, const Files& state, const Entry& entry,
                            const FaultPlan& plan, Answers answers, bool keep_log) {
  // Both folders are laid out before make_env(), so that the fresh Envs start from them and none
  // of this work reaches the fault layers.
  folder_.reset(folder);
  if (state_ != nullptr) state_->reset(state);
  RunRecord r;
  {
    platform::FaultEnv fault(folder_.make_env());
    std::unique_ptr<platform::FaultEnv> state_fault;
    if (state_ != nullptr) state_fault = std::make_unique<platform::FaultEnv>(state_->make_env());
    // One layer alone gets the plan; the other runs undisturbed. Without a state folder, a plan
    // aimed at the state falls on the folder instead.
    plan.apply(plan.target == FaultPlan::Target::State && state_fault ? *state_fault : fault);
    // Only the folder's layer gets the keys, because the dialog is built on the folder's watch.
    fault.set_input(keys_for(answers));
    Counter counter{cap_};
    Watch watch(fault, counter);
    std::unique_ptr<Watch> state_watch;
    if (state_fault) state_watch = std::make_unique<Watch>(*state_fault, counter);
    WatchedDialog dialog(watch);
    r.outcome.status = entry(watch, state_watch.get(), dialog);
    // An input counts as read empty whether the user gave it up or its last open met a holder: bit
    // 0 from the dialog and bit 1 from the watch give 3.
    r.outcome.emptied = merges_ ? dialog.defaulted_inputs() | watch.held_inputs() : 0;
    r.outcome.held_outputs = watch.held_outputs();
    r.inputs_met_holder = watch.inputs_met_holder();
    r.outcome.endless = watch.over();
    // Taken from the plan, not from what happened: it is set even when the run never got as far as
    // the erase to be failed. A failed erase in the state folder does not count.
    r.outcome.erase_failed = plan.kind == FaultPlan::Kind::Error && plan.call == platform::Call::Erase &&
                             plan.target == FaultPlan::Target::Folder;
    r.calls = watch.calls();
    r.asked = dialog.asked();
    r.error_output = fault.error_output();
    r.output = fault.output();
    if (keep_log) {
      r.log = fault.log();
      if (state_fault) r.state_log = state_fault->log();
    }
  }
  // By now the block has destroyed the dialog, the watches and the fault layers, in reverse order
  // of their making, so each went before the one it refers to. Output and logs had to be copied
  // inside it.
  r.outcome.after = folder_.files();
  if (state_ != nullptr) r.state_after = state_->files();
  return r;
}

}  // namespace confmerge::sweep
