// fault_sweep: the whole fault sweep, on examples/ and on a generated folder
// of a few hundred lines. Prints each violation as it is found and ends
// with "sweep: R runs, V violations"; exit status 1 when there was any.
//
//   fault_sweep [--stride K] [--lines N] [--examples-only | --generated-only]
//               [--posix] [--backed] [--quiet] [--calls]
// --stride K tries only every K-th call of each kind (default 1: every call);
// --quiet prints the totals per violation text instead of each violation;
// --calls prints the calls of each folder's undisturbed run, numbered per
// kind as the plans count them ("write #12 ...");
// --posix runs in a scratch folder on the real file system (/dev/shm)
// instead of in memory;
// --backed starts each run where the command line does, with the backups it
// keeps outside the folder (a state folder in memory), from four worlds of
// each folder: a first run, a second run after an undisturbed first one
// (with CONFIG.BAK edited in between), --undo after an undisturbed first
// run, and the dry run; the calls of the state folder fail in turn too, and
// besides the folder's promise the state's is checked, and what follows
// each run: a clean run and a clean --undo (backed_run.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "sweep/backed_run.h"
#include "sweep/folders.h"
#include "sweep/sweep.h"

using namespace confmerge::sweep;

int main(int argc, char** argv) {
  int stride = 1;
  int lines = 300;
  bool examples = true;
  bool generated = true;
  bool quiet = false;
  bool calls = false;
  bool posix = false;
  bool backed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--stride" && i + 1 < argc) {
      stride = std::atoi(argv[++i]);
    } else if (a == "--lines" && i + 1 < argc) {
      lines = std::atoi(argv[++i]);
    } else if (a == "--examples-only") {
      generated = false;
    } else if (a == "--generated-only") {
      examples = false;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--calls") {
      calls = true;
    } else if (a == "--posix") {
      posix = true;
    } else if (a == "--backed") {
      backed = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--stride K] [--lines N] [--examples-only | --generated-only] "
                   "[--posix] [--backed] [--quiet] [--calls]\n",
                   argv[0]);
      return 2;
    }
  }

  auto backend = posix ? make_posix_backend() : make_mem_backend();
  // The state folder is always in memory; it is missing until a run makes it.
  auto state = make_mem_backend(/*missing_when_empty=*/true);
  // A folder in memory has no path: the backups are told one that names
  // nothing.
  const BackedRuns backed_runs(posix ? backend->path() : "/nonexistent/confmerge-sweep");
  if (calls) {
    auto show = [&](const char* folder, const Files& files) {
      Harness harness(*backend, files, backed ? backed_runs.run_entry() : Entry{}, {},
                      backed ? state.get() : nullptr);
      const RunRecord clean = harness.run(FaultPlan{}, Answers::Quit, true);
      for (const auto* log : {&clean.log, &clean.state_log}) {
        std::map<std::string, int> nth;
        for (const std::string& line : *log) {
          const std::string word = line.substr(0, line.find(' '));
          std::printf("%s: %s%s #%d%s\n", folder, log == &clean.log ? "" : "state ", word.c_str(),
                      ++nth[word], line.substr(word.size()).c_str());
        }
      }
    };
    if (examples) show("examples", example_folder(CONFMERGE_SOURCE_DIR));
    if (generated) show("generated", generated_folder(lines));
    return 0;
  }
  SweepTotals totals;
  std::map<std::string, int> kinds;
  auto seen = [&](const Violation& v) {
    // The violation's text without its byte counts, to group alike ones.
    std::string kind = v.why.substr(0, v.why.find(" ("));
    ++kinds[kind];
    if (quiet) return;
    std::printf("VIOLATION %s: %s, answered %s: %s\n", v.folder.c_str(),
                v.what.plan.describe().c_str(), name_of(v.what.answers), v.why.c_str());
    std::fflush(stdout);
  };
  auto sweep = [&](const std::string& folder, const Files& files) {
    if (!backed) {
      sweep_folder(*backend, folder, files, stride, &totals, seen);
      return;
    }
    for (const Scenario& s : backed_runs.scenarios(*backend, *state, files)) {
      Harness harness(*backend, s.folder, s.entry, s.check, state.get(), s.state);
    harness.set_preview(s.preview);
    harness.set_merges(s.merges);
      sweep_harness(harness, folder + ", " + s.name, stride, &totals, seen);
    }
  };
  if (examples) sweep("examples", example_folder(CONFMERGE_SOURCE_DIR));
  if (generated) sweep("generated " + std::to_string(lines), generated_folder(lines));
  for (const auto& [folder, counts] : totals.counts) {
    std::printf("%s, calls of an undisturbed run:", folder.c_str());
    for (const auto& [call, n] : counts.folder) std::printf(" %s %d", name_of(call), n);
    if (!counts.state.empty()) std::printf("; of the state:");
    for (const auto& [call, n] : counts.state) std::printf(" %s %d", name_of(call), n);
    std::printf("\n");
  }
  for (const auto& [kind, n] : kinds) std::printf("  %6d x %s\n", n, kind.c_str());
  std::printf("sweep: %zu runs, %zu violations\n", totals.runs, totals.violations.size());
  return totals.violations.empty() ? 0 : 1;
}
