// The one replace: a failure at each step before the rename leaves the
// target as it was and nothing beside it; after the rename, the target is
// the new file whatever the folder's commit says. The same for a link.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/mem_env.h"
#include "platform/replace.h"
#include "support/fault_env.h"

namespace confmerge::platform {
namespace {

int write_new(File& f) {
  return f.write_at(0, "new", 3).error;
}

TEST(ReplaceTest, EachStepFailsLeavingTheTargetWholeAndNothingBeside) {
  struct Case {
    Call call;             // the call that fails
    ReplaceStep step;      // the step it is
    const char* expected;  // the target afterwards
  };
  const Case cases[] = {
      {Call::CreateBeside, ReplaceStep::Create, "old"},
      {Call::Write, ReplaceStep::Fill, "old"},
      {Call::Sync, ReplaceStep::Commit, "old"},
      {Call::RenameOver, ReplaceStep::Rename, "old"},
      {Call::SyncFolder, ReplaceStep::CommitFolder, "new"},
  };
  for (const Case& c : cases) {
    auto owned = std::make_unique<MemEnv>();
    MemEnv& mem = *owned;
    mem.put("CONFIG.TXT", "old", 0640);
    FaultEnv env(std::move(owned));
    env.fail(c.call, EIO);
    const Replaced r = replace_file(env, "CONFIG.TXT", ".CONFIG.TXT.new", write_new);
    EXPECT_EQ(r.failed, c.step) << static_cast<int>(c.call);
    EXPECT_EQ(r.error, EIO);
    EXPECT_EQ(mem.get("CONFIG.TXT"), c.expected);
    EXPECT_EQ(mem.names(), std::vector<std::string>{"CONFIG.TXT"});
    EXPECT_EQ(mem.mode_of("CONFIG.TXT"), 0640u);  // the new file has the old one's mode
  }
}

TEST(ReplaceTest, TheFillsOwnCodeStopsItAndTheNewFileCanStayOpen) {
  MemEnv mem;
  mem.put("t", "old");
  const Replaced stopped = replace_file(mem, "t", ".t.new", [](File&) { return -7; });
  EXPECT_EQ(stopped.failed, ReplaceStep::Fill);
  EXPECT_EQ(stopped.error, -7);
  EXPECT_EQ(mem.names(), std::vector<std::string>{"t"});

  std::unique_ptr<File> open;
  ASSERT_TRUE(replace_file(mem, "t", ".t.new", write_new, &open).ok());
  ASSERT_TRUE(open);
  EXPECT_EQ(open->write_at(3, "+", 1).bytes, 1u);
  EXPECT_EQ(mem.get("t"), "new+");
}

TEST(ReplaceTest, ALinkTakesTheTargetsPlaceAndALeftoverIsReplaced) {
  auto owned = std::make_unique<MemEnv>();
  MemEnv& mem = *owned;
  mem.put("CONFIG.TXT", "merged");
  mem.put_link(".CONFIG.TXT.undo", "elsewhere");  // left by an attempt cut short
  FaultEnv env(std::move(owned));
  ASSERT_TRUE(replace_with_link(env, "CONFIG.TXT", ".CONFIG.TXT.undo", "setup/CONFIG.TXT").ok());
  EXPECT_EQ(mem.link_target("CONFIG.TXT"), "setup/CONFIG.TXT");
  EXPECT_EQ(mem.names(), std::vector<std::string>{"CONFIG.TXT"});

  mem.put("CONFIG.TXT", "merged");
  env.fail(Call::RenameOver, EIO);
  const Replaced r = replace_with_link(env, "CONFIG.TXT", ".CONFIG.TXT.undo", "setup/CONFIG.TXT");
  EXPECT_EQ(r.failed, ReplaceStep::Rename);
  EXPECT_EQ(mem.get("CONFIG.TXT"), "merged");
  EXPECT_EQ(mem.names(), std::vector<std::string>{"CONFIG.TXT"});
}

}  // namespace
}  // namespace confmerge::platform
