// The plain failure prompt: what it writes to standard error and how keys
// from standard input choose.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "app/dialog.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using Kind = DialogResult::Kind;

const std::vector<std::string> kAll = {"Quit", "Retry", "Default"};

class PlainDialogTest : public ::testing::Test {
 protected:
  PlainDialogTest()
      : env_(platform::make_posix_env(dir_.path())), dialog_(make_plain_dialog(env_)) {}

  testing::ScratchDir dir_;
  platform::FaultEnv env_;
  std::unique_ptr<Dialog> dialog_;
};

TEST_F(PlainDialogTest, PromptShowsLinesNoteAndChoices) {
  env_.set_input("q");
  DialogResult r = dialog_->ask("Error TABLE/1002  Create error: conf_old.dbf;second line",
                                "(DOS Error 5)", kAll);
  EXPECT_EQ(r.kind, Kind::Chosen);
  EXPECT_EQ(r.choice, 0u);
  EXPECT_EQ(env_.error_output(),
            "Error TABLE/1002  Create error: conf_old.dbf\nsecond line\n"
            "(DOS Error 5) (Quit, Retry, Default) \n");
}

TEST_F(PlainDialogTest, PromptWithoutNote) {
  env_.set_input("");
  DialogResult r = dialog_->ask("Error WORKAREA/2001  Workarea not in use", "", {"Quit"});
  EXPECT_EQ(r.kind, Kind::InputEnded);
  // At the end of input the line stays open: the Quit text that follows
  // starts with a line break of its own.
  EXPECT_EQ(env_.error_output(), "Error WORKAREA/2001  Workarea not in use (Quit) ");
}

TEST_F(PlainDialogTest, KeysChoose) {
  struct Case {
    const char* input;
    std::vector<std::string> choices;
    Kind kind;
    std::size_t choice;
    std::size_t unread;  // keys left for the next prompt
  };
  const std::vector<Case> cases = {
      {"d", kAll, Kind::Chosen, 2, 0},
      {"D", kAll, Kind::Chosen, 2, 0},
      {"r", kAll, Kind::Chosen, 1, 0},
      {"Qr", kAll, Kind::Chosen, 0, 1},
      {"\r\n x7\tdq", kAll, Kind::Chosen, 2, 1},        // other keys are passed over
      {"rd", {"Quit", "Default"}, Kind::Chosen, 1, 0},  // no Retry offered
      // Esc alone; the key after it is kept for the next prompt (see
      // EscThenChoiceShowsThePromptTwice).
      {"\033d", kAll, Kind::Closed, 0, 0},
      // A key that sends a sequence is one key press that chooses nothing,
      // whatever letters the sequence holds.
      {"\033[D", kAll, Kind::InputEnded, 0, 0},  // Left
      {"\033[Dr", kAll, Kind::Chosen, 1, 0},
      {"\033[1;5Cq", kAll, Kind::Chosen, 0, 0},       // Ctrl+Right
      {"\033OPd", kAll, Kind::Chosen, 2, 0},          // F1
      {"\033[15~\033[Ar", kAll, Kind::Chosen, 1, 0},  // F5, Up
      {"\033[1;", kAll, Kind::InputEnded, 0, 0},      // cut short by the end
      {"rdx", {"Quit"}, Kind::InputEnded, 0, 0},
      {"", kAll, Kind::InputEnded, 0, 0},
  };
  for (const auto& c : cases) {
    platform::FaultEnv env(platform::make_posix_env(dir_.path()));
    env.set_input(c.input);
    auto dialog = make_plain_dialog(env);
    DialogResult r = dialog->ask("Error", "", c.choices);
    EXPECT_EQ(r.kind, c.kind) << "input " << testing::hex(c.input);
    if (c.kind == Kind::Chosen) {
      EXPECT_EQ(r.choice, c.choice) << "input " << testing::hex(c.input);
    }
    std::size_t unread = 0;
    while (env.read_key() >= 0) ++unread;
    EXPECT_EQ(unread, c.unread) << "input " << testing::hex(c.input);
  }
}

TEST_F(PlainDialogTest, EscThenChoiceShowsThePromptTwice) {
  env_.set_input("\033r");
  EXPECT_EQ(dialog_->ask("Error TEXTIN/1001  Open error: config.bak", "(DOS Error 2)", kAll).kind,
            Kind::Closed);
  DialogResult r = dialog_->ask("Error TEXTIN/1001  Open error: config.bak", "(DOS Error 2)", kAll);
  EXPECT_EQ(r.kind, Kind::Chosen);
  EXPECT_EQ(r.choice, 1u);
  const std::string prompt =
      "Error TEXTIN/1001  Open error: config.bak\n(DOS Error 2) (Quit, Retry, Default) \n";
  EXPECT_EQ(env_.error_output(), prompt + prompt);
}

TEST_F(PlainDialogTest, ConsoleWithoutTerminalGetsThePlainPrompt) {
  env_.set_terminal(false);
  env_.set_input("r");
  auto dialog = make_console_dialog(env_);
  DialogResult r = dialog->ask("Error", "", kAll);
  EXPECT_EQ(r.kind, Kind::Chosen);
  EXPECT_EQ(r.choice, 1u);
  EXPECT_EQ(env_.error_output(), "Error (Quit, Retry, Default) \n");
}

}  // namespace
}  // namespace confmerge

namespace confmerge {
namespace {

TEST_F(PlainDialogTest, KeysTypedBeforeThePromptAreDroppedOncePerPrompt) {
  env_.set_input("\033rd");
  EXPECT_EQ(dialog_->ask("Error", "", kAll).kind, Kind::Closed);
  EXPECT_EQ(env_.typeahead_discards(), 1);
  EXPECT_EQ(dialog_->ask("Error", "", kAll).choice, 1u);
  EXPECT_EQ(env_.typeahead_discards(), 2);
}

TEST_F(PlainDialogTest, ASignalEndsTheWait) {
  env_.set_input("d");
  env_.set_interrupt(SIGTERM);
  EXPECT_EQ(dialog_->ask("Error", "", kAll).kind, Kind::Interrupted);
}

}  // namespace
}  // namespace confmerge
