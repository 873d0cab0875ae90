// Benchmarks of the engine operations the merges repeat most: the text
// import, full record passes, the sort and the key-matched update, on
// 10,000-line tables in a scratch folder on the real platform.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/call_stack.h"
#include "engine/compare.h"
#include "engine/engine.h"
#include "engine/failure.h"
#include "engine/line_table.h"
#include "engine/table_file.h"
#include "engine/table_ops.h"
#include "engine/text_io.h"
#include "engine/work_areas.h"
#include "platform/posix_env.h"

namespace confmerge {
namespace {

constexpr int kLines = 10000;

// Nothing is expected to fail here; a failure stops the run loudly.
class AbortReport final : public FailureReport {
 public:
  Answer report(const FailureRecord& f) override {
    std::fprintf(stderr, "unexpected failure %d (%s) on %s\n", f.general_code,
                 f.description.c_str(), f.file_name.c_str());
    std::abort();
  }
};

// An engine on the real platform over a fresh folder, removed afterwards.
class Scratch {
 public:
  Scratch() {
    std::string templ = (std::filesystem::temp_directory_path() / "confmerge-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    env_ = platform::make_posix_env(dir_);
    db_ = std::make_unique<Engine>(*env_, report_, calls_);
  }
  ~Scratch() {
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Engine& db() { return *db_; }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }

 private:
  std::string dir_;
  std::unique_ptr<platform::Env> env_;
  AbortReport report_;
  CallStack calls_;
  std::unique_ptr<Engine> db_;
};

// A configuration-like line: a setting name, a value, a comment now and then.
std::string config_line(std::mt19937& rng, int i) {
  static const char* names[] = {"COLS", "LPT1", "DEVICE", "rem FILES", "# BUFFERS", "SHELL", "KEYB"};
  std::string line = names[rng() % std::size(names)];
  line += " = value" + std::to_string(i);
  if (i % 7 == 0) line += "   ; a longer remark that pads the line out a little further";
  return line;
}

std::string code_of(std::mt19937& rng) {
  std::string code(4, ' ');
  for (char& c : code) c = static_cast<char>('A' + rng() % 12);
  return code;
}

// A line table `name` of kLines records, open in the current area.
void make_table(Engine& db, const std::string& name, unsigned seed) {
  auto t = TableFile::create(db, name + ".dbf", line_table_fields());
  t->close();
  OPEN_TABLE(db, name);
  std::mt19937 rng(seed);
  for (int i = 1; i <= kLines; ++i) {
    APPEND_BLANK(db);
    store(db, RIVI, config_line(rng, i));
    store(db, ALKU, code_of(rng));
    store(db, NUMERO, static_cast<long long>(rng() % 9999 + 1));
  }
  GO_TOP(db);
}

void BM_AppendFromSdf(benchmark::State& state) {
  Scratch s;
  Engine& db = s.db();
  std::mt19937 rng(1);
  std::string text;
  for (int i = 1; i <= kLines; ++i) text += config_line(rng, i) + "\r\n";
  s.write("CONFIG.BAK", text);
  for (auto _ : state) {
    state.PauseTiming();
    auto t = TableFile::create(db, "conf_old.dbf", line_table_fields());
    t->close();
    OPEN_TABLE(db, "conf_old");
    state.ResumeTiming();
    APPEND_FROM_SDF(db, "CONFIG.BAK");
    state.PauseTiming();
    CLOSE_TABLE(db);  // writes and commits 10 MB: not the import's cost
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_AppendFromSdf)->Unit(benchmark::kMillisecond);

void BM_LocateForNothing(benchmark::State& state) {
  Scratch s;
  Engine& db = s.db();
  make_table(db, "conf_new", 2);
  for (auto _ : state) {
    GO_TOP(db);
    LOCATE_FOR(db, [&] { return blank_free_upper_begins_with(text(db, RIVI), "#[NEVER"); });
    benchmark::DoNotOptimize(FOUND(db));
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LocateForNothing)->Unit(benchmark::kMicrosecond);

void BM_EvalForEveryTenth(benchmark::State& state) {
  Scratch s;
  Engine& db = s.db();
  make_table(db, "conf_new", 3);
  int round = 0;
  for (auto _ : state) {
    const char* code = (++round % 2) ? "XXXX" : "YYYY";
    EVAL_FOR(
        db, [&] { store(db, ALKU, code); }, [&] { return number(db, NUMERO) % 10 == 0; });
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_EvalForEveryTenth)->Unit(benchmark::kMicrosecond);

// The whole operation as the merge uses it: keys, sort, a 10 MB output
// written and committed to the disk at its close.
void BM_SortTo(benchmark::State& state, const char* key) {
  Scratch s;
  Engine& db = s.db();
  make_table(db, "conf_old", 4);
  for (auto _ : state) SORT_TO(db, "conf_sor", key);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK_CAPTURE(BM_SortTo, ALKU, "alku")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortTo, NUMERO, "numero")->Unit(benchmark::kMillisecond);

void BM_UpdateFrom(benchmark::State& state) {
  Scratch s;
  Engine& db = s.db();
  make_table(db, "conf_old", 5);
  SORT_TO(db, "conf_sor", "alku");
  make_table(db, "conf_new", 6);
  SORT_TO(db, "conf_upd", "alku");
  CLOSE_ALL(db);
  SELECT_AREA(db, "1");
  OPEN_TABLE(db, "conf_sor");
  SELECT_AREA(db, "2");
  OPEN_TABLE(db, "conf_upd");
  for (auto _ : state) {
    UPDATE_FROM(db, "conf_sor", [&] { return text(db, ALKU); },
                [&] { store(db, RIVI, text(db, "conf_sor", RIVI)); });
  }
  state.SetItemsProcessed(state.iterations() * 2 * kLines);
}
BENCHMARK(BM_UpdateFrom)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace confmerge
