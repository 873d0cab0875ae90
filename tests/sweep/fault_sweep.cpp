// fault_sweep: the whole fault sweep, on examples/ and on a generated folder
// of a few hundred lines. Prints each violation as it is found and ends
// with "sweep: R runs, V violations"; exit status 1 when there was any.
//
//   fault_sweep [--stride K] [--lines N] [--examples-only | --generated-only]
//               [--quiet]
// --stride K tries only every K-th call of each kind (default 1: every call);
// --quiet prints the totals per violation text instead of each violation;
// --calls prints the calls of each folder's undisturbed run, numbered per
// kind as the plans count them ("write #12 ...").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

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
    } else {
      std::fprintf(stderr,
                   "usage: %s [--stride K] [--lines N] [--examples-only | --generated-only] "
                   "[--quiet] [--calls]\n",
                   argv[0]);
      return 2;
    }
  }

  auto backend = make_posix_backend();
  if (calls) {
    auto show = [&](const char* folder, const Files& files) {
      Harness harness(*backend, files);
      std::map<std::string, int> nth;
      for (const std::string& line : harness.run(FaultPlan{}, Answers::Quit, true).log) {
        const std::string word = line.substr(0, line.find(' '));
        std::printf("%s: %s #%d%s\n", folder, word.c_str(), ++nth[word],
                    line.substr(word.size()).c_str());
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
  if (examples)
    sweep_folder(*backend, "examples", example_folder(CONFMERGE_SOURCE_DIR), stride, &totals, seen);
  if (generated)
    sweep_folder(*backend, "generated " + std::to_string(lines), generated_folder(lines), stride,
                 &totals, seen);
  for (const auto& [folder, counts] : totals.counts) {
    std::printf("%s, calls of an undisturbed run:", folder.c_str());
    for (const auto& [call, n] : counts) std::printf(" %s %d", name_of(call), n);
    std::printf("\n");
  }
  for (const auto& [kind, n] : kinds) std::printf("  %6d x %s\n", n, kind.c_str());
  std::printf("sweep: %zu runs, %zu violations\n", totals.runs, totals.violations.size());
  return totals.violations.empty() ? 0 : 1;
}
