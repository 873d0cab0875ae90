// The run driver: one run per folder, and what a run says at its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/run.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

void lay_out_examples(const testing::ScratchDir& dir) {
  for (const char* name : {"CONFIG.BAK", "CONFIG.TXT", "AUTOEXEC.BAK", "AUTOEXEC.TXT"})
    std::filesystem::copy_file(testing::source_path(std::string("examples/") + name),
                               dir.file(name));
}

// Run A is held at a chosen call through its FaultEnv; run B starts on the
// same folder from there, in this process, through an Env of its own. B
// meets A's hold on the folder: it reports the sharing violation, with
// Retry and Quit, and its input at an end answers Quit; it has made no call
// but the attempt to hold the folder. A goes on and ends normally.
TEST(OneRunPerFolder, ASecondRunStopsBeforeItTouchesAnything) {
  const struct {
    const char* moment;
    platform::Call call;
    int nth;
  } moments[] = {
      {"before the first work table is made", platform::Call::CreateExclusive, 1},
      {"while CONFIG.TXT is being replaced", platform::Call::RenameOver, 1},
      {"at the last rename", platform::Call::RenameOver, 3},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.moment);
    testing::ScratchDir dir;
    lay_out_examples(dir);

    platform::FaultEnv a(platform::make_posix_env(dir.path()));
    auto a_dialog = make_plain_dialog(a);
    bool b_ran = false;
    a.on_call(m.call, m.nth, [&] {
      const std::vector<std::string> entries = dir.list();
      platform::FaultEnv b(platform::make_posix_env(dir.path()));
      b.set_input("");
      auto b_dialog = make_plain_dialog(b);
      EXPECT_EQ(run(b, *b_dialog, "/the/folder"), 1);
      EXPECT_EQ(b.log(), std::vector<std::string>{"lock_folder"});
      EXPECT_EQ(b.error_output(),
                "Error FOLDER/1001  Open error: /the/folder\n(DOS Error 32) (Quit, Retry) "
                "\nError FOLDER/1001  Open error: /the/folder (DOS Error 32)"
                "\nCalled from MAIN(0)  ");
      EXPECT_EQ(dir.list(), entries) << "the second run changed the folder";
      b_ran = true;
    });
    EXPECT_EQ(run(a, *a_dialog, dir.path()), 0) << a.error_output();
    EXPECT_TRUE(b_ran) << "run A never made that call";
    EXPECT_EQ(a.error_output(), "");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"AUTOEXEC.BAK", "AUTOEXEC.TXT", "CONFIG.BAK",
                                                    "CONFIG.TXT", "CONFIG_C.TXT"}));
  }
}

// Once the first run has let the folder go, Retry takes it.
TEST(OneRunPerFolder, RetryTakesTheFolderOnceItIsFree) {
  testing::ScratchDir dir;
  lay_out_examples(dir);
  auto holder = platform::make_posix_env(dir.path());
  int error = 0;
  auto held = holder->lock_folder(&error);
  ASSERT_NE(held, nullptr) << error;

  platform::FaultEnv env(platform::make_posix_env(dir.path()));
  env.set_input("r");
  // The first attempt fails; before the second the holder lets go.
  env.on_call(platform::Call::LockFolder, 2, [&] { held.reset(); });
  auto dialog = make_plain_dialog(env);
  EXPECT_EQ(run(env, *dialog, "/the/folder"), 0) << env.error_output();
  EXPECT_EQ(env.error_output(),
            "Error FOLDER/1001  Open error: /the/folder\n(DOS Error 32) (Quit, Retry) \n");
  EXPECT_TRUE(dir.exists("CONFIG_C.TXT"));
}

TEST(NotDoneText, NamesTheOutputsLeftAsTheyWere) {
  EXPECT_EQ(not_done_text({}), "\nNot done: a step was given up");
  EXPECT_EQ(not_done_text({"CONFIG.TXT", "CONFIG_C.TXT"}),
            "\nNot done: a step was given up; left as it was: CONFIG.TXT, CONFIG_C.TXT");
}

}  // namespace
}  // namespace confmerge
