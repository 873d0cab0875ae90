// Fuzz target: arbitrary bytes as the four input files of a whole run, and
// a fault plan for the run.
//
// Input layout: the first byte says which files exist (bit 0 CONFIG.BAK,
// bit 1 CONFIG.TXT, bit 2 AUTOEXEC.BAK, bit 3 AUTOEXEC.TXT); the rest is
// split at the byte 0x1E into their contents, in that order (a missing part
// is an empty file). 0x1E means nothing to the tool, so no content the
// tool treats specially is out of reach. What follows a fourth 0x1E is the
// fault plan, read from its end (FuzzedDataProvider); an input without it,
// or a plan of nothing, runs without a fault:
//   kind        0 none, 1 the nth call of a kind fails, 2 the nth write is
//               cut short (half its bytes written, no error)
//   call        the kind of call (platform::Call, 0-21)
//   nth         which call of that kind, 1-256
//   persistent  once, or from that call on
//   error       EIO, ENOSPC, EACCES, ENOENT, EPERM, or held by another
//               program
//   disk full   0 never, else the disk fills after that many bytes
//   answers     0 Default wherever offered, 1 Retry a few times, 2 Quit
//   target      whose calls the plan fails: 0 the folder's, 1 the state
//               folder's, where the run keeps its backups (read last, so
//               that plans saved before it came keep their other fields)
//
// Each input runs the whole program in process as the command line runs it
// (confmerge::merge_run, with its backups in a state folder in memory) on a
// folder in memory (platform::MemEnv), through the sweep's harness
// (tests/sweep/).
//
// Without a fault, with the plain failure prompt answering Default wherever
// it may:
// - the run ends with status 0: no input makes an ordinary failure end it;
// - CONFIG.BAK and AUTOEXEC.BAK are unchanged;
// - CONFIG.TXT and CONFIG_C.TXT were written, AUTOEXEC.TXT too when
//   AUTOEXEC.BAK exists (else it is unchanged): each is lines ending in
//   CR LF, without trailing blanks, with no 0x1A;
// - CONFIG.TXT has one line per line of the input CONFIG.TXT; the lines of
//   CONFIG_C.TXT are lines of CONFIG.TXT; every line of AUTOEXEC.TXT is a
//   line of one of the two scripts;
// - no work file is left behind.
// With a fault: the promise to the user (tests/sweep/promise.h), against
// undisturbed runs of the same input, the state's own, and what follows the
// run: a clean run comes to an undisturbed run's result, a clean --undo
// leaves every output as before one run (tests/sweep/backed_run.h).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "sweep/backed_run.h"
#include "sweep/backend.h"
#include "sweep/fault_plan.h"
#include "sweep/harness.h"

namespace {

using confmerge::fuzz::text_lines;
using confmerge::fuzz::written_lines;
using confmerge::sweep::Answers;
using confmerge::sweep::FaultPlan;
using confmerge::sweep::Files;

constexpr std::array<const char*, 4> kInputs = {"CONFIG.BAK", "CONFIG.TXT", "AUTOEXEC.BAK",
                                                "AUTOEXEC.TXT"};
constexpr char kSeparator = 0x1E;

struct Inputs {
  std::array<bool, 4> present{};
  std::array<std::string, 4> bytes;
  std::string_view plan;  // after the fourth separator
};

Inputs split(const std::uint8_t* data, std::size_t size) {
  Inputs in;
  if (size == 0) return in;
  for (std::size_t i = 0; i < 4; ++i) in.present[i] = (data[0] >> i) & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  for (std::size_t i = 0; i < 4 && !rest.empty(); ++i) {
    std::size_t sep = rest.find(kSeparator);
    in.bytes[i] = std::string(rest.substr(0, sep));
    rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
    if (i == 3 && sep != std::string_view::npos) in.plan = rest;
  }
  return in;
}

struct Plan {
  FaultPlan fault;
  Answers answers = Answers::Default;
  bool any() const { return fault.kind != FaultPlan::Kind::None || fault.disk_full_after > 0; }
};

Plan read_plan(std::string_view bytes) {
  FuzzedDataProvider p(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  Plan plan;
  const int kind = p.ConsumeIntegralInRange<int>(0, 2);
  plan.fault.call = static_cast<confmerge::platform::Call>(
      p.ConsumeIntegralInRange<int>(0, static_cast<int>(confmerge::platform::kLastCall)));
  plan.fault.nth = p.ConsumeIntegralInRange<int>(1, 256);
  plan.fault.persistent = p.ConsumeBool();
  plan.fault.error =
      p.PickValueInArray({EIO, ENOSPC, EACCES, ENOENT, EPERM, confmerge::platform::kLockConflict});
  plan.fault.disk_full_after = p.ConsumeIntegralInRange<std::uint32_t>(0, 1u << 20);
  plan.answers = static_cast<Answers>(p.ConsumeIntegralInRange<int>(0, 2));
  plan.fault.target = p.ConsumeBool() ? FaultPlan::Target::State : FaultPlan::Target::Folder;
  plan.fault.kind = kind == 1   ? FaultPlan::Kind::Error
                    : kind == 2 ? FaultPlan::Kind::CutWrite
                                : FaultPlan::Kind::None;
  if (plan.fault.kind == FaultPlan::Kind::CutWrite)
    plan.fault.call = confmerge::platform::Call::Write;
  return plan;
}

// True when the plan may have disturbed the run whose FaultEnv log this
// is: the call it fails or cuts was reached, or the run wrote as many bytes
// as the disk holds. Most plans name a call the run never reaches; such a
// run is an undisturbed one.
bool may_have_fired(const FaultPlan& plan, const std::vector<std::string>& log,
                    const std::vector<std::string>& state_log) {
  // A log line is the call's name, then its arguments after a blank, if any.
  const std::string_view name = confmerge::sweep::name_of(plan.call);
  int calls = 0;
  std::uint64_t written = 0;
  const bool on_state = plan.target == FaultPlan::Target::State;
  for (const std::string& line : on_state ? state_log : log) {
    const std::string_view call = std::string_view(line).substr(0, line.find(' '));
    if (call == name) ++calls;
    // "write NAME OFFSET BYTES"
    if (call == "write") written += std::strtoull(line.c_str() + line.rfind(' '), nullptr, 10);
  }
  return (plan.kind != FaultPlan::Kind::None && calls >= plan.nth) ||
         (plan.disk_full_after > 0 && written > plan.disk_full_after);
}

const std::string* file(const Files& files, const char* name) {
  auto it = files.find(name);
  return it == files.end() ? nullptr : &it->second;
}

std::vector<std::string> checked_output(const Files& files, const char* name) {
  const std::string* bytes = file(files, name);
  FUZZ_CHECK(bytes != nullptr, "%s was not written", name);
  std::vector<std::string> lines;
  std::string why;
  FUZZ_CHECK(written_lines(*bytes, &lines, &why), "%s: %s", name, why.c_str());
  return lines;
}

// True when every line of `part` can be matched to a different line of
// `whole`.
bool lines_within(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::map<std::string, int> left;
  for (const std::string& l : whole) ++left[l];
  for (const std::string& l : part)
    if (--left[l] < 0) return false;
  return true;
}

// The checks of a run without a fault.
void check_undisturbed(const Inputs& in, int status, const std::string& error_output,
                       const Files& after) {
  FUZZ_CHECK(status == 0, "status %d; standard error:\n%s", status, error_output.c_str());

  for (std::size_t i : {0u, 2u}) {
    const std::string* now = file(after, kInputs[i]);
    FUZZ_CHECK((now != nullptr) == in.present[i] && (!now || *now == in.bytes[i]), "%s changed",
               kInputs[i]);
  }

  const std::vector<std::string> config = checked_output(after, "CONFIG.TXT");
  const std::vector<std::string> coded = checked_output(after, "CONFIG_C.TXT");
  const std::size_t expected_lines = in.present[1] ? text_lines(in.bytes[1]).size() : 0;
  FUZZ_CHECK(config.size() == expected_lines, "CONFIG.TXT has %zu lines, its input %zu",
             config.size(), expected_lines);
  FUZZ_CHECK(lines_within(coded, config), "CONFIG_C.TXT holds a line CONFIG.TXT does not");

  std::vector<std::string> names = {"CONFIG.BAK", "CONFIG.TXT", "CONFIG_C.TXT", "AUTOEXEC.BAK",
                                    "AUTOEXEC.TXT"};
  if (in.present[2]) {
    const std::vector<std::string> script = checked_output(after, "AUTOEXEC.TXT");
    std::vector<std::string> sources = text_lines(in.bytes[2]);
    if (in.present[3]) {
      const std::vector<std::string> fresh = text_lines(in.bytes[3]);
      sources.insert(sources.end(), fresh.begin(), fresh.end());
    }
    FUZZ_CHECK(lines_within(script, sources), "AUTOEXEC.TXT holds a line of neither script");
  } else {
    const std::string* now = file(after, "AUTOEXEC.TXT");
    FUZZ_CHECK((now != nullptr) == in.present[3] && (!now || *now == in.bytes[3]),
               "AUTOEXEC.TXT changed without AUTOEXEC.BAK");
  }

  for (const auto& [e, bytes] : after)
    FUZZ_CHECK(std::find(names.begin(), names.end(), e) != names.end(), "work file %s left",
               e.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The folder in memory, made and freed with the input: what an execution
  // allocates it also frees, so libFuzzer never takes a folder kept for the
  // next input for a leak and runs the input again to look for one. With
  // CONFMERGE_FUZZ_POSIX set, one scratch folder on the real file system
  // serves the whole process instead.
  static const std::unique_ptr<confmerge::sweep::Backend> posix =
      std::getenv("CONFMERGE_FUZZ_POSIX") != nullptr ? confmerge::sweep::make_posix_backend()
                                                     : nullptr;
  const std::unique_ptr<confmerge::sweep::Backend> mem =
      posix ? nullptr : confmerge::sweep::make_mem_backend();
  confmerge::sweep::Backend* const backend = posix ? posix.get() : mem.get();
  // The state folder, in memory, missing until the run makes it.
  const std::unique_ptr<confmerge::sweep::Backend> state =
      confmerge::sweep::make_mem_backend(/*missing_when_empty=*/true);
  static const confmerge::sweep::BackedRuns runs("/nonexistent/confmerge-fuzz");
  const Inputs in = split(data, size);
  const Plan plan = read_plan(in.plan);
  Files before;
  for (std::size_t i = 0; i < 4; ++i)
    if (in.present[i]) before[kInputs[i]] = in.bytes[i];

  // What follows a faulted run is checked against an undisturbed run of the
  // same input (made when first needed).
  const confmerge::sweep::Check check = [&](confmerge::sweep::Harness& h,
                                            const confmerge::sweep::RunRecord& record,
                                            std::vector<std::string>* why) {
    const Files reference = confmerge::sweep::outputs_in(h.promise().complete(0));
    confmerge::sweep::backed_check(runs, before, reference, {confmerge::sweep::outputs_in(before)})(
        h, record, why);
  };
  confmerge::sweep::Harness harness(*backend, before, runs.run_entry(), check, state.get(), {});
  // An input of at most a few kilobytes makes a few hundred calls; a run
  // far beyond that has lost its way.
  harness.set_call_cap(200'000);
  const confmerge::sweep::RunRecord r = harness.run(plan.fault, plan.answers, /*keep_log=*/true);
  // A run the plan never reached is an undisturbed one; so is one that
  // showed no dialog or answered Default: it gets the stronger checks, and
  // needs no second, undisturbed run to compare with.
  if ((r.asked == 0 || plan.answers == Answers::Default) &&
      (!plan.any() || !may_have_fired(plan.fault, r.log, r.state_log))) {
    check_undisturbed(in, r.outcome.status, r.error_output, r.outcome.after);
    return 0;
  }
  std::string broken;
  for (const std::string& v : harness.violations(r)) broken += "\n  " + v;
  FUZZ_CHECK(broken.empty(), "%s, answered %s (status %d):%s\nstandard error:\n%s",
             plan.fault.describe().c_str(), confmerge::sweep::name_of(plan.answers),
             r.outcome.status, broken.c_str(), r.error_output.c_str());
  return 0;
}
