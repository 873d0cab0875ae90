// The preview's diff: the edit it finds is an edit (and a shortest one
// while the search stays cheap), and the text it writes is what GNU diff
// writes for the same two files, byte for byte, line ends included.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/edit_script.h"
#include "app/line_scan.h"
#include "app/unified_diff.h"
#include "platform/env_wrapper.h"
#include "platform/mem_env.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using confmerge::testing::ScratchDir;

// The length of a longest common subsequence, the slow sure way.
std::size_t lcs(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

std::vector<std::uint32_t> kept(const std::vector<std::uint32_t>& s, const std::vector<bool>& gone) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!gone[i]) out.push_back(s[i]);
  return out;
}

TEST(EditScriptTest, KeepsACommonSubsequenceAndAShortestOneWhileTheSearchIsCheap) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 400; ++round) {
    // Few distinct lines make many ways to match; lengths up to 120.
    const std::uint32_t distinct = 1 + random() % (round % 4 == 0 ? 3 : 12);
    auto sequence = [&] {
      std::vector<std::uint32_t> s(random() % 121);
      for (auto& v : s) v = random() % distinct;
      return s;
    };
    std::vector<std::uint32_t> a = sequence(), b = round % 5 == 0 ? a : sequence();
    if (round % 7 == 0 && !b.empty()) b.erase(b.begin() + static_cast<long>(random() % b.size()));
    const EditScript script = edit_script(a, b, distinct);
    ASSERT_EQ(script.removed.size(), a.size());
    ASSERT_EQ(script.added.size(), b.size());
    const auto from_a = kept(a, script.removed);
    ASSERT_EQ(from_a, kept(b, script.added)) << "round " << round;
    EXPECT_EQ(from_a.size(), lcs(a, b)) << "round " << round;
  }
}

TEST(EditScriptTest, AVeryDifferentOrderStillGivesAnEdit) {
  // Thousands of lines, every one on both sides, in unrelated orders: the
  // search gives up on the shortest edit, never on a correct one.
  std::mt19937 random(7);
  std::vector<std::uint32_t> a(20000), b(20000);
  for (std::uint32_t i = 0; i < a.size(); ++i) a[i] = b[i] = i % 5000;
  std::shuffle(b.begin(), b.end(), random);
  const EditScript script = edit_script(a, b, 5000);
  EXPECT_EQ(kept(a, script.removed), kept(b, script.added));
}

TEST(LineScanTest, LinesEndAfterTheirLineFeedAndTheirDigestsDoNotDependOnTheBlocks) {
  // A long line crosses the scan's blocks; equal lines get equal digests
  // wherever they lie, and a changed end changes the line.
  const std::string long_line = std::string(200000, 'x') + "\r\n";
  const std::string text = "a\r\n" + long_line + "a\r\n" + "a\n" + long_line + "\r" + "a\r\n" + "tail";
  platform::MemEnv mem;
  mem.put("F", text);
  int err = 0;
  auto file = mem.open_shared("F", &err);
  Lines lines;
  ASSERT_EQ(scan_lines(*file, &lines), 0);
  ASSERT_EQ(lines.count(), 7u);
  EXPECT_EQ(lines.length(1), long_line.size());
  EXPECT_EQ(lines.digests[0], lines.digests[2]);
  EXPECT_NE(lines.digests[0], lines.digests[3]);  // LF alone
  EXPECT_EQ(lines.digests[1], lines.digests[4]);
  EXPECT_EQ(lines.length(5), 4u);  // "\ra\r\n": a CR alone ends no line
  EXPECT_TRUE(lines.last_unended);
  EXPECT_EQ(lines.start(6) + lines.length(6), text.size());
}

// What GNU diff -u writes for the two texts (an absent side as /dev/null),
// every byte taken as text.
std::string gnu_diff(const std::string* from, const std::string* to) {
  ScratchDir dir;
  std::string args = "diff -a -u --label " + std::string(from ? "CONFIG.TXT" : "/dev/null") +
                     " --label '" + std::string(to ? "CONFIG.TXT (merged)" : "/dev/null") + "' ";
  if (from) dir.write("from", *from);
  if (to) dir.write("to", *to);
  args += (from ? dir.file("from") : std::string("/dev/null")) + " " +
          (to ? dir.file("to") : std::string("/dev/null"));
  FILE* pipe = popen(args.c_str(), "r");
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  return out;
}

std::string our_diff(const std::string* from, const std::string* to) {
  platform::MemEnv mem;
  if (from) mem.put("from", *from);
  if (to) mem.put("to", *to);
  int err = 0;
  std::unique_ptr<platform::File> a, b;
  if (from) a = mem.open_shared("from", &err);
  if (to) b = mem.open_shared("to", &err);
  {
    DiffOutput out(mem);
    Side side;
    EXPECT_EQ(write_unified_diff({a.get(), from ? "CONFIG.TXT" : "/dev/null"},
                                 {b.get(), to ? "CONFIG.TXT (merged)" : "/dev/null"}, out, &side),
              0);
  }
  return mem.output();
}

TEST(UnifiedDiffTest, WritesWhatGnuDiffWrites) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "LINE" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  std::string many_changed = many;
  many_changed.replace(many_changed.find("LINE5 = 5"), 9, "LINE5 = 6");
  many_changed.replace(many_changed.find("LINE30 = 30\r\n"), 13, "LINE30 = 30\n");
  std::string near = many;
  near.replace(near.find("LINE10 = 10"), 11, "LINE10 = 11");
  near.replace(near.find("LINE16 = 16"), 11, "LINE16 = 17");
  struct Case {
    const char* what;
    std::string from, to;
  };
  const std::vector<Case> cases = {
      {"the same", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"a changed line end", "COLS = 80\nLINS = 25\r\n", "COLS = 80\r\nLINS = 25\r\n"},
      {"a last line without its end", "a\r\nb", "a\r\nb\r\n"},
      {"one given its end taken", "a\r\nb\r\n", "a\r\nb"},
      {"an unchanged last line without its end", "x\r\na\r\nb", "y\r\na\r\nb"},
      {"CR alone ends no line", "a\rb\rc\r", "a\r\nb\r\nc\r\n"},
      {"an empty file filled", "", "a\r\n"},
      {"a file emptied", "a\r\nb\r\n", ""},
      {"distant changes in two hunks", many, many_changed},
      {"near changes in one hunk", many, near},
      {"0x1A and NUL bytes", std::string("a\x1a\r\n\0b\r\n", 8), std::string("a\r\n\0b\r\n", 7)},
      {"lines longer than a record", std::string(3000, 'L') + "\r\n" + "x\r\n",
       std::string(999, 'L') + "\r\n" + "x\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(our_diff(&c.from, &c.to), gnu_diff(&c.from, &c.to)) << c.what;
  const std::string created = "a\r\nb\r\n";
  EXPECT_EQ(our_diff(nullptr, &created), gnu_diff(nullptr, &created));
}

TEST(UnifiedDiffTest, AFailedWriteOrASignalStopsTheRest) {
  // A console whose writes fail: the first piece is tried, no other.
  platform::MemEnv files;
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "SETTING" + std::to_string(i) + " = 1\r\n";
  files.put("from", "");
  files.put("to", big);
  int err = 0;
  auto a = files.open_shared("from", &err);
  auto b = files.open_shared("to", &err);
  // A console whose writes fail, or on which a signal asks to end after
  // the first piece.
  class Console final : public platform::EnvWrapper {
   public:
    Console(platform::Env& env, bool fail) : EnvWrapper(env), fail_(fail) {}
    int write_output(std::string_view) override {
      ++writes;
      return fail_ ? ENOSPC : 0;
    }
    int interrupted() override { return !fail_ && writes > 0 ? SIGINT : 0; }
    int writes = 0;

   private:
    bool fail_;
  };
  for (bool fail : {true, false}) {
    Console console(files, fail);
    {
      DiffOutput out(console);
      Side side;
      EXPECT_EQ(write_unified_diff({a.get(), "CONFIG_C.TXT"}, {b.get(), "CONFIG_C.TXT (merged)"}, out,
                                   &side),
                0);
      EXPECT_TRUE(out.stopped());
      EXPECT_EQ(out.interrupted(), fail ? 0 : SIGINT);
    }
    EXPECT_EQ(console.writes, 1) << (fail ? "failed write" : "signal");
  }
}

}  // namespace
}  // namespace confmerge
