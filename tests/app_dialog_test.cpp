// The plain failure prompt: what it writes to standard error and how keys
// from standard input choose.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "app/dialog.h"
#include "platform/env_wrapper.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using Kind = DialogResult::Kind;

const std::vector<std::string> kAll = {"Quit", "Retry", "Default"};

// A pause longer than any the prompt waits for.
constexpr int kPause = 10'000;

// Keys as a person types them on a terminal: bursts of bytes, each arriving
// all at once after a pause of its own (in milliseconds, after the burst
// before it). A wait for a key passes no real time: it only tells whether
// the next byte comes within it. Everything else goes to `console`.
class TypedKeys final : public platform::EnvWrapper {
 public:
  struct Burst {
    int after_ms;
    std::string bytes;
  };
  TypedKeys(platform::Env& console, std::vector<Burst> bursts)
      : EnvWrapper(console), bursts_(std::move(bursts)) {}

  int read_key() override {
    if (!arrived()) {
      if (at_ + 1 >= bursts_.size()) return -1;
      ++at_;
      pos_ = 0;
    }
    return arrived() ? static_cast<unsigned char>(bursts_[at_].bytes[pos_++]) : read_key();
  }
  bool key_follows(int wait_ms) override {
    if (arrived()) return true;
    if (at_ + 1 >= bursts_.size()) return false;
    int& pause = bursts_[at_ + 1].after_ms;
    if (pause <= wait_ms) return true;
    pause -= wait_ms;
    return false;
  }
  // What has arrived is dropped: the rest of a burst that is being read.
  // (A burst not begun yet is typed after the prompt appears.)
  void discard_typeahead() override {
    if (pos_ > 0) pos_ = bursts_[at_].bytes.size();
  }
  bool keys_typed() override { return true; }

  // The bytes not read yet, those still to come included.
  std::string unread() const {
    std::string rest = bursts_[at_].bytes.substr(pos_);
    for (std::size_t i = at_ + 1; i < bursts_.size(); ++i) rest += bursts_[i].bytes;
    return rest;
  }

 private:
  bool arrived() const { return pos_ < bursts_[at_].bytes.size(); }
  std::vector<Burst> bursts_;
  std::size_t at_ = 0;
  std::size_t pos_ = 0;
};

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
    std::size_t unread;  // bytes the prompt did not read
  };
  const std::vector<Case> cases = {
      {"d", kAll, Kind::Chosen, 2, 0},
      {"D", kAll, Kind::Chosen, 2, 0},
      {"r", kAll, Kind::Chosen, 1, 0},
      {"Qr", kAll, Kind::Chosen, 0, 1},
      {"\r\n x7\tdq", kAll, Kind::Chosen, 2, 1},        // other keys are passed over
      {"rd", {"Quit", "Default"}, Kind::Chosen, 1, 0},  // no Retry offered
      // Esc alone: the byte after it starts no sequence, and is kept for
      // the next prompt (see EscThenChoiceShowsThePromptTwice).
      {"\033\nd", kAll, Kind::Closed, 0, 1},
      {"\033\033[Dd", kAll, Kind::Closed, 0, 3},
      {"\033", kAll, Kind::Closed, 0, 0},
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
  TypedKeys keys(env_, {{0, "\033"}, {kPause, "r"}});
  auto dialog = make_plain_dialog(keys);
  EXPECT_EQ(dialog->ask("Error TEXTIN/1001  Open error: config.bak", "(DOS Error 2)", kAll).kind,
            Kind::Closed);
  DialogResult r = dialog->ask("Error TEXTIN/1001  Open error: config.bak", "(DOS Error 2)", kAll);
  EXPECT_EQ(r.kind, Kind::Chosen);
  EXPECT_EQ(r.choice, 1u);
  const std::string prompt =
      "Error TEXTIN/1001  Open error: config.bak\n(DOS Error 2) (Quit, Retry, Default) \n";
  EXPECT_EQ(env_.error_output(), prompt + prompt);
}

// A key that sends a sequence, or a character of several bytes, is one key
// press that chooses nothing, whatever letters it holds: the 'r' after it
// takes Retry, and the prompt is shown once. On a terminal the sequence
// arrives at once and the 'r' later; in a file they stand side by side.
TEST_F(PlainDialogTest, SequencesChooseNothing) {
  const char* const sequences[] = {
      "\033[D",            // Left
      "\033[1;5C",         // Ctrl+Right
      "\033[15~",          // F5
      "\033[[D",           // F4 on the Linux console
      "\033[[A",           // F1 on the Linux console
      "\033OP",            // F1
      "\033OD",            // Left, application mode
      "\033O5D",           // Ctrl+Left with xterm's modifyCursorKeys:0
      "\033O2D",           // Shift+Left, the same
      "\033[200~",         // a paste starts
      "\033d",             // Alt+d
      "\033D",             // a two-byte sequence ending in a choice's letter
      "\033(B",            // a three-byte sequence
      "\033 F",            // another
      "\233D",             // Left as an eight-bit control sequence
      "\217D",             // the same in application mode
      "\303\244",          // a character: a with two dots
      "\304\233",          // e with a caron: its second byte is no control
      "\360\237\230\200",  // a character of four bytes
  };
  for (const char* seq : sequences) {
    const std::string text = seq;
    SCOPED_TRACE(testing::hex(text));
    {
      platform::FaultEnv file(platform::make_posix_env(dir_.path()));
      file.set_input(text + "r");
      DialogResult r = make_plain_dialog(file)->ask("Error", "", kAll);
      EXPECT_EQ(r.kind, Kind::Chosen);
      EXPECT_EQ(r.choice, 1u);
      EXPECT_EQ(file.read_key(), -1);
      EXPECT_EQ(file.error_output(), "Error (Quit, Retry, Default) \n");
    }
    {
      platform::FaultEnv console(platform::make_posix_env(dir_.path()));
      TypedKeys typed(console, {{0, text}, {kPause, "r"}});
      DialogResult r = make_plain_dialog(typed)->ask("Error", "", kAll);
      EXPECT_EQ(r.kind, Kind::Chosen);
      EXPECT_EQ(r.choice, 1u);
      EXPECT_EQ(console.error_output(), "Error (Quit, Retry, Default) \n");
    }
  }
}

// A sequence cut short ends where it was cut: at the end of the input, or
// on a terminal when its next byte does not come at once (that key is then
// read for itself), or at a byte no sequence holds.
TEST_F(PlainDialogTest, CutSequencesEndWhereTheyWereCut) {
  {
    env_.set_input("\033[1;");
    EXPECT_EQ(dialog_->ask("Error", "", kAll).kind, Kind::InputEnded);
  }
  for (const char* cut : {"\033[1;", "\033O", "\033[[", "\033(", "\303"}) {
    SCOPED_TRACE(testing::hex(cut));
    platform::FaultEnv console(platform::make_posix_env(dir_.path()));
    TypedKeys typed(console, {{0, cut}, {kPause, "r"}});
    DialogResult r = make_plain_dialog(typed)->ask("Error", "", kAll);
    EXPECT_EQ(r.kind, Kind::Chosen);
    EXPECT_EQ(r.choice, 1u);
  }
  for (const char* broken : {"\033[1\033[Dr", "\033[1\rr", "\303rd"}) {
    SCOPED_TRACE(testing::hex(broken));
    platform::FaultEnv file(platform::make_posix_env(dir_.path()));
    file.set_input(broken);
    DialogResult r = make_plain_dialog(file)->ask("Error", "", kAll);
    EXPECT_EQ(r.kind, Kind::Chosen);
    EXPECT_EQ(r.choice, 1u);
  }
}

// On a terminal a choice takes the rest of its line: a word typed as the
// answer, and the Enter after it, are taken whole. A key that comes after
// a pause, or after the line end, is not part of it.
TEST_F(PlainDialogTest, OnATerminalAChoiceTakesTheRestOfItsLine) {
  struct Case {
    std::vector<TypedKeys::Burst> typed;
    std::size_t choice;
    std::string left;  // what the keyboard still holds afterwards
  };
  const std::vector<Case> cases = {
      // "quit" and Enter at an ordinary pace, then the next command.
      {{{0, "q"}, {150, "u"}, {150, "i"}, {150, "t"}, {150, "\n"}, {kPause, "ls\n"}}, 0, "ls\n"},
      {{{0, "retry\r"}, {0, "ls"}}, 1, "ls"},
      {{{0, "Default"}, {kPause, "x"}}, 2, "x"},  // no Enter: the pause ends it
      {{{0, "d"}, {kPause, "q"}}, 2, "q"},        // a single key press
      {{{0, "xq"}, {100, "\033[A"}, {100, "\n"}, {0, "r"}}, 0, "r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    platform::FaultEnv console(platform::make_posix_env(dir_.path()));
    TypedKeys typed(console, c.typed);
    DialogResult r = make_plain_dialog(typed)->ask("Error", "", kAll);
    EXPECT_EQ(r.kind, Kind::Chosen);
    EXPECT_EQ(r.choice, c.choice);
    EXPECT_EQ(typed.unread(), c.left);
    EXPECT_EQ(console.error_output(), "Error (Quit, Retry, Default) \n");
  }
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
  env_.set_input("\033\nrd");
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
