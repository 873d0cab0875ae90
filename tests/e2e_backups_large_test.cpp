// The backups of a run take the same small memory whatever the size of the
// files they copy and compare: a folder whose CONFIG.TXT is far larger than
// the address space the program is given is merged, merged again from the
// kept setup file, and put back by --undo.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "e2e_promise_support.h"
#include "e2e_state_support.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

constexpr std::uint64_t kLargeBytes = 256ull << 20;  // the long line of CONFIG.TXT
constexpr rlim_t kAddressSpace = 64ull << 20;        // what the program may map
static_assert(kAddressSpace < kLargeBytes, "the file must not fit in the limit");

void limit_address_space() {
  const rlimit limit{kAddressSpace, kAddressSpace};
  setrlimit(RLIMIT_AS, &limit);
}

// Runs the built program in `folder` with `args` under the address-space
// limit, its state in `state_home`, standard input at its end.
RunResult run_limited(const std::string& folder, const std::vector<std::string>& args,
                      const std::string& state_home) {
  return run_program_args(folder, args, "", state_home, limit_address_space);
}

// A file's size and a hash of its bytes (FNV-1a), read a block at a time.
std::string digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "missing";
  std::uint64_t hash = 14695981039346656037ull, size = 0;
  std::vector<char> block(1 << 20);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    const auto n = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < n; ++i)
      hash = (hash ^ static_cast<unsigned char>(block[i])) * 1099511628211ull;
    size += n;
  }
  return std::to_string(size) + ":" + std::to_string(hash);
}

// The example CONFIG.TXT with one switched-off line of kLargeBytes bytes
// after it, written a block at a time.
void write_large_config(const ScratchDir& dir) {
  std::ofstream out(dir.file("CONFIG.TXT"), std::ios::binary | std::ios::app);
  std::string block = "rem ";
  while (block.size() < (1u << 20)) block += "XMEM = 4; LOW = 0; ";
  for (std::uint64_t left = kLargeBytes; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << "\r\n";
  ASSERT_TRUE(out.flush()) << "cannot write the large CONFIG.TXT";
}

TEST(LargeBackups, RunSecondRunAndUndoInLimitedMemory) {
  if (kSanitizedBuild)
    GTEST_SKIP() << "the sanitizer reserves far more address space than the limit allows";

  // The limit is one that a copy of the whole file could not be made in.
  const pid_t probe = fork();
  if (probe == 0) {
    limit_address_space();
    try {
      std::string whole(kLargeBytes, 'x');
      _exit(whole.size() == kLargeBytes ? 1 : 2);
    } catch (const std::bad_alloc&) {
      _exit(0);
    }
  }
  int probed = 0;
  waitpid(probe, &probed, 0);
  ASSERT_TRUE(WIFEXITED(probed) && WEXITSTATUS(probed) == 0) << "the limit admits the whole file";

  ScratchDir dir, state;
  copy_folder(source_path("examples"), dir.path());
  write_large_config(dir);
  const std::string original = digest(dir.file("CONFIG.TXT"));

  RunResult first = run_limited(dir.path(), {}, state.path());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  const std::string merged = digest(dir.file("CONFIG.TXT"));
  EXPECT_NE(merged, original);
  std::vector<std::string> kept;  // the one folder of this environment's state
  for (const auto& e : std::filesystem::directory_iterator(state.path() + "/confmerge"))
    kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  const std::string& state_folder = kept[0];
  // One copy of the file as it was, which is the setup's file too: the
  // record names it twice, and keeps what the run wrote as a digest only.
  EXPECT_EQ(digest(state_folder + "/g1.before.CONFIG.TXT"), original);
  EXPECT_EQ(kept_setup_file(state_folder, "CONFIG.TXT"), state_folder + "/g1.before.CONFIG.TXT");
  std::uintmax_t kept_bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(state_folder)) kept_bytes += e.file_size();
  EXPECT_LT(kept_bytes, kLargeBytes + (1u << 20));

  // The output is what the first run wrote: the second merges from the kept
  // setup file and comes to the same.
  RunResult second = run_limited(dir.path(), {}, state.path());
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(digest(dir.file("CONFIG.TXT")), merged);

  RunResult undo = run_limited(dir.path(), {"--undo"}, state.path());
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(digest(dir.file("CONFIG.TXT")), original);
}

}  // namespace
}  // namespace confmerge::testing
