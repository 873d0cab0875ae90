// bench_runner: times confmerge against its I/O floor on one folder.
//
//   bench_runner --label TEXT --inputs DIR --work DIR --plan PLAN
//                --program PATH --floor PATH [--runs N] [--warmup N] [--header]
//                [--program-arg ARG]... [--prepare-arg ARG]...
//                [--reference-name TEXT]
//
// --program-arg adds an argument to the program's command line (-n times
// the preview). --prepare-arg runs the program once before the timed run,
// untimed, with these arguments (none given: a plain run), in the same
// folder: a second run, or --undo, is then timed after a first run. Without --plan the floor is run without arguments: with
// the program itself as the floor, an entry point is timed against a
// plain first run of the same folder (--reference-name heads its columns).
// What the runs print (the diff, the -v report) is dropped; a run that
// fails is told by its exit status.
//
// Each round lays a fresh copy of the inputs into the work folder (not
// timed), runs the program there, lays the copy again and runs the floor
// (io_floor PLAN); the next round takes them in the other order, so neither
// always runs on the other's warm-up. The first --warmup rounds are not
// counted. Each run is measured as a child process: wall time from fork to
// exit, user + system CPU time and peak resident set size from wait4().
// Prints one row: the medians of wall and CPU time, the largest peak RSS,
// the ratio of the program's median wall time to the floor's, and the CPU
// ratio as the median of each round's own ratio (the program against the
// floor run beside it), with their spread (lowest and highest): the CPU
// time of one run moves by a quarter from run to run on a busy machine,
// and pairing the runs of one round cancels most of that.
//
// This runner keeps its own memory small: a child's peak RSS also counts
// what it had before exec.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Measure {
  double wall_ms = 0;
  double cpu_ms = 0;
  long peak_kib = 0;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_runner: %s\n", what.c_str());
  std::exit(1);
}

// Each run starts as a folder's first: a fresh copy of the inputs, and no
// backups kept from an earlier run (the state folder under $XDG_STATE_HOME,
// which bench.sh points into its scratch folder, is emptied).
void lay_out(const fs::path& inputs, const fs::path& work) {
  std::error_code ec;
  fs::remove_all(work, ec);
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    fs::remove_all(fs::path(state) / "confmerge", ec);
  fs::create_directories(work);
  for (const fs::directory_entry& e : fs::directory_iterator(inputs))
    fs::copy_file(e.path(), work / e.path().filename());
}

double ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

Measure run_in(const fs::path& folder, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) die(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0)
    if (errno != EINTR) die(std::string("wait4: ") + std::strerror(errno));
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die(argv[0] + " ended with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
        " in " + folder.string());

  Measure m;
  m.wall_ms = std::chrono::duration<double, std::milli>(end - start).count();
  m.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  m.peak_kib = usage.ru_maxrss;
  return m;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Summary {
  double wall_ms;
  double cpu_ms;
  double peak_mib;
};

Summary summarise(const std::vector<Measure>& runs) {
  std::vector<double> wall, cpu;
  long peak = 0;
  for (const Measure& m : runs) {
    wall.push_back(m.wall_ms);
    cpu.push_back(m.cpu_ms);
    peak = std::max(peak, m.peak_kib);
  }
  return {median(wall), median(cpu), peak / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  std::string label, inputs, work, plan, program, floor_program, reference = "I/O floor";
  std::vector<std::string> program_args, prepare_args;
  bool prepare = false;
  int runs = 15, warmup = 1;
  bool header = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--label") label = value();
    else if (a == "--inputs") inputs = value();
    else if (a == "--work") work = value();
    else if (a == "--plan") plan = value();
    else if (a == "--program") program = value();
    else if (a == "--floor") floor_program = value();
    else if (a == "--runs") runs = std::atoi(value().c_str());
    else if (a == "--warmup") warmup = std::atoi(value().c_str());
    else if (a == "--header") header = true;
    else if (a == "--program-arg") program_args.push_back(value());
    else if (a == "--prepare-arg") {
      prepare = true;
      if (std::string v = value(); !v.empty()) prepare_args.push_back(v);
    }
    else if (a == "--reference-name") reference = value();
    else die("unknown argument " + a);
  }
  if (header) {
    std::printf("%-22s %4s | %-26s | %-26s | %s\n", "", "", "   confmerge", ("   " + reference).c_str(),
                "program/floor");
    std::printf("%-22s %4s | %8s %8s %8s | %8s %8s %8s | %6s %6s %s\n", "folder", "runs", "wall ms",
                "cpu ms", "RSS MiB", "wall ms", "cpu ms", "RSS MiB", "wall", "cpu", "(cpu spread)");
  }
  if (label.empty()) return 0;
  if (inputs.empty() || work.empty() || program.empty() || floor_program.empty())
    die("--label, --inputs, --work, --program and --floor are needed");

  const fs::path in_dir = fs::absolute(inputs), work_dir = fs::absolute(work);
  std::vector<std::string> program_argv = {fs::absolute(program).string()};
  program_argv.insert(program_argv.end(), program_args.begin(), program_args.end());
  std::vector<std::string> floor_argv = {fs::absolute(floor_program).string()};
  if (!plan.empty()) floor_argv.push_back(fs::absolute(plan).string());
  std::vector<std::string> prepare_argv = {program_argv[0]};
  prepare_argv.insert(prepare_argv.end(), prepare_args.begin(), prepare_args.end());
  std::vector<Measure> prog_runs, floor_runs;
  std::vector<double> cpu_ratios;
  for (int round = 0; round < warmup + runs; ++round) {
    Measure pm, fm;
    for (int k = 0; k < 2; ++k) {
      const bool prog = (round + k) % 2 == 0;
      lay_out(in_dir, work_dir);
      if (prog && prepare) run_in(work_dir, prepare_argv);
      (prog ? pm : fm) = run_in(work_dir, prog ? program_argv : floor_argv);
    }
    if (round < warmup) continue;
    prog_runs.push_back(pm);
    floor_runs.push_back(fm);
    if (fm.cpu_ms > 0) cpu_ratios.push_back(pm.cpu_ms / fm.cpu_ms);
  }
  std::error_code ec;
  fs::remove_all(work_dir, ec);

  const Summary p = summarise(prog_runs), f = summarise(floor_runs);
  const auto [low, high] = cpu_ratios.empty() ? std::pair<double, double>{0, 0}
                                              : std::pair<double, double>{
                                                    *std::min_element(cpu_ratios.begin(), cpu_ratios.end()),
                                                    *std::max_element(cpu_ratios.begin(), cpu_ratios.end())};
  std::printf("%-22s %4d | %8.1f %8.1f %8.1f | %8.1f %8.1f %8.1f | %6.2f %6.2f (%.2f-%.2f)\n", label.c_str(),
              runs, p.wall_ms, p.cpu_ms, p.peak_mib, f.wall_ms, f.cpu_ms, f.peak_mib, p.wall_ms / f.wall_ms,
              cpu_ratios.empty() ? 0.0 : median(cpu_ratios), low, high);
  std::fflush(stdout);
  return 0;
}
