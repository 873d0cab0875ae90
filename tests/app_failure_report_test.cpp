// The failure report: message composition, the OS note, the choices, the
// Quit text, and how the dialog's results become answers or the end of the
// run.
#include <gtest/gtest.h>

#include <signal.h>

#include <deque>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/failure_report.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using Kind = DialogResult::Kind;

// A dialog that answers from a script and records what it was shown. With
// the script used up, no more input can come.
class ScriptedDialog final : public Dialog {
 public:
  // Owns copies of the arguments of one ask call, because the string views passed in need not
  // outlive the call, while the tests look at them after the report has returned.
  struct Shown {
    std::string message;
    std::string note;
    std::vector<std::string> choices;
  };
  // Answers are taken from the front, one per ask call, so a test lists them in the order the
  // report will receive them.
  std::deque<DialogResult> script;
  std::vector<Shown> shown;

  // Records the call before looking at the script, so a question that meets an exhausted script
  // still counts in shown. The empty check must come before front(), which is undefined on an
  // empty deque.
  DialogResult ask(std::string_view message, std::string_view note,
                   const std::vector<std::string>& choices) override {
    shown.push_back({std::string(message), std::string(note), choices});
    if (script.empty()) return {Kind::InputEnded, 0};
    DialogResult r = script.front();
    script.pop_front();
    return r;
  }
};

// Builds a failure that offers Quit only and has its subcode set. The tests then change single
// fields, so each case differs from this base only in what it is about.
FailureRecord record(int general, std::string_view subsystem, int subcode) {
  return make_failure(Failure{general, subsystem, subcode}, kQuitOnly);
}

struct MessageCase {
  const char* name;
  FailureRecord failure;
  const char* expected;
};

// Each block changes one aspect of a record and expects the whole line: severity word,
// subsystem/subcode, description, then the file name or, failing that, the operation. A missing
// subsystem or subcode shows as three question marks, while a missing description or name is
// dropped together with its separator.
TEST(ComposeMessage, FollowsTheRecordsFields) {
  std::vector<MessageCase> cases;
  {
    auto f = record(gen::kOpen, subsystem::kTextIn, 1001);
    f.file_name = "config.bak";
    f.operation = "APPEND_FROM_SDF";  // the file name wins
    cases.push_back({"file name", f, "Error TEXTIN/1001  Open error: config.bak"});
  }
  {
    auto f = record(gen::kDataWidth, subsystem::kTable, 1104);
    f.operation = "NUMERO";
    cases.push_back(
        {"operation without file name", f, "Error TABLE/1104  Data width error: NUMERO"});
  }
  cases.push_back({"neither file name nor operation",
                   record(gen::kNoTable, subsystem::kCommand, 2001),
                   "Error WORKAREA/2001  Workarea not in use"});
  {
    auto f = record(gen::kCreate, "", 1002);
    f.file_name = "conf_old.dbf";
    cases.push_back({"no subsystem", f, "Error ??\?/1002  Create error: conf_old.dbf"});
  }
  {
    auto f = record(gen::kCreate, subsystem::kTable, 0);
    // The helper has stored 0, which is a subcode like any other. Resetting the field makes it
    // absent, and only absence may print as question marks.
    f.subcode.reset();
    f.file_name = "conf_old.dbf";
    cases.push_back({"no subcode", f, "Error TABLE/???  Create error: conf_old.dbf"});
  }
  {
    auto f = record(gen::kRead, subsystem::kTable, 1010);
    f.severity = Severity::Warning;
    f.file_name = "conf_new.dbf";
    cases.push_back({"warning", f, "Warning TABLE/1010  Read error: conf_new.dbf"});
  }
  {
    // With no description for the general code, the two spaces before it go as well, and the colon
    // follows the subcode directly: "TEXTOUT/7: CONFIG.TMP".
    auto f = record(99, subsystem::kTextOut, 7);  // a code without description
    f.file_name = "CONFIG.TMP";
    cases.push_back({"no description", f, "Error TEXTOUT/7: CONFIG.TMP"});
  }
  // A default record must still compose: it reads as an error with both parts of the code unknown
  // and no trailing separator.
  cases.push_back({"nothing at all", FailureRecord{}, "Error ??\?/???"});

  for (const auto& c : cases) EXPECT_EQ(compose_message(c.failure), c.expected) << c.name;
}

// Without a platform code the note is an empty string, not a note about error 0. Callers such as
// quit_text can therefore test for emptiness to decide whether to add it.
TEST(OsNote, ShownOnlyForAPlatformError) {
  FailureRecord f = record(gen::kOpen, subsystem::kTable, 1001);
  EXPECT_EQ(os_note(f), "");
  f.os_code = 2;
  EXPECT_EQ(os_note(f), "(DOS Error 2)");
  f.os_code = 32;
  EXPECT_EQ(os_note(f), "(DOS Error 32)");
}

// The order matters beyond display, because a dialog result carries an index into this list. Quit
// is at 0 in all four combinations, while Default moves from 2 to 1 when Retry is not offered.
TEST(ChoicesFor, QuitThenRetryThenDefaultWhereAllowed) {
  struct Case {
    bool retry, dflt;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {false, false, {"Quit"}},
      {true, false, {"Quit", "Retry"}},
      {false, true, {"Quit", "Default"}},
      {true, true, {"Quit", "Retry", "Default"}},
  };
  for (const auto& c : cases) {
    auto f = make_failure(table::kWrite, Offers{c.retry, c.dflt});
    EXPECT_EQ(choices_for(f), c.expected) << "retry " << c.retry << " default " << c.dflt;
  }
}

// Frames are entered from the outside in and printed in reverse. The number in parentheses is the
// frame's last step, so the innermost frame, which has not stepped yet, prints 0. Every line
// begins with a newline, and caller lines end in two spaces.
TEST(QuitText, MessageNoteAndCallersFromTheInnermostOut) {
  CallStack calls;
  Frame main_frame(calls, "MAIN");
  main_frame.step(2);
  Frame fixup(calls, "FIXUP_CONF");
  fixup.step(2);
  Frame import(calls, "APPEND_FROM_SDF");
  EXPECT_EQ(quit_text("Error TEXTIN/1001  Open error: config.bak", "(DOS Error 2)", calls),
            "\nError TEXTIN/1001  Open error: config.bak (DOS Error 2)"
            "\nCalled from APPEND_FROM_SDF(0)  "
            "\nCalled from FIXUP_CONF(2)  "
            "\nCalled from MAIN(2)  ");
}

TEST(QuitText, WithoutNoteOrCallers) {
  CallStack calls;
  // An empty note must not leave behind the space that would separate it from the message, and an
  // empty call stack adds no line at all.
  EXPECT_EQ(quit_text("Error WORKAREA/2001  Workarea not in use", "", calls),
            "\nError WORKAREA/2001  Workarea not in use");
  Frame main_frame(calls, "MAIN");
  EXPECT_EQ(quit_text("Error ??\?/???", "", calls), "\nError ??\?/???\nCalled from MAIN(0)  ");
}

// The report on a FaultEnv (for standard error) with a scripted dialog.
class ReportTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so dir_ exists before its path is used
  // and report_ comes last. The report works on the fixture's own dialog_ and calls_, which is why
  // tests can fill the script or add frames after construction.
  ReportTest() : env_(platform::make_posix_env(dir_.path())), report_(env_, calls_, dialog_) {}

  // Offers all three choices, so in the scripts below index 0 is Quit, 1 is Retry and 2 is
  // Default.
  FailureRecord missing_config() const {
    return make_failure(textin::kOpen, kQuitRetryDefault,
                        {.file_name = "config.bak", .os_code = 2});
  }

  testing::ScratchDir dir_;
  platform::FaultEnv env_;
  CallStack calls_;
  ScriptedDialog dialog_;
  ConsoleFailureReport report_;
};

TEST_F(ReportTest, OpenFailureOnAFileInUseIsGivenUpSilently) {
  auto f =
      make_failure(table::kOpen, kQuitRetryDefault, {.file_name = "conf_old.dbf", .os_code = 32});
  // The script is empty, so a dialog that was asked would report the end of input. Default must
  // come from the report itself, without a question or any output.
  EXPECT_EQ(report_.report(f), Answer::Default);
  EXPECT_TRUE(dialog_.shown.empty());
  EXPECT_EQ(env_.error_output(), "");
}

TEST_F(ReportTest, OnlyThatExactCaseIsSilent) {
  struct Case {
    const char* name;
    int general;
    int os_code;
    bool can_default;
  };
  // Each row breaks one of the three conditions for silence: an open error, platform code 32, and
  // Default being allowed. Retry is offered in all rows, so index 1 means Retry throughout, and
  // that answer cannot be confused with the silent Default.
  const Case cases[] = {
      {"create error on a file in use", gen::kCreate, 32, true},
      {"open error of another kind", gen::kOpen, 2, true},
      {"open error on a file in use without default", gen::kOpen, 32, false},
  };
  for (const auto& c : cases) {
    ScriptedDialog dialog;
    dialog.script.push_back({Kind::Chosen, 1});  // Retry
    ConsoleFailureReport report(env_, calls_, dialog);
    auto f = make_failure(Failure{c.general, subsystem::kTable, 1001}, Offers{true, c.can_default},
                          {.os_code = c.os_code});
    EXPECT_EQ(report.report(f), Answer::Retry) << c.name;
    EXPECT_EQ(dialog.shown.size(), 1u) << c.name;
  }
}

TEST_F(ReportTest, ShowsMessageNoteAndChoicesAndAnswersTheChoice) {
  dialog_.script = {{Kind::Chosen, 1}, {Kind::Chosen, 2}};
  EXPECT_EQ(report_.report(missing_config()), Answer::Retry);
  EXPECT_EQ(report_.report(missing_config()), Answer::Default);
  ASSERT_EQ(dialog_.shown.size(), 2u);
  EXPECT_EQ(dialog_.shown[0].message, "Error TEXTIN/1001  Open error: config.bak");
  EXPECT_EQ(dialog_.shown[0].note, "(DOS Error 2)");
  EXPECT_EQ(dialog_.shown[0].choices, (std::vector<std::string>{"Quit", "Retry", "Default"}));
  EXPECT_EQ(env_.error_output(), "");
}

TEST_F(ReportTest, DefaultIsTheSecondChoiceWhenRetryIsNotAllowed) {
  auto f = missing_config();
  // The choices are now Quit and Default, so index 1 has to be resolved through the offered list.
  // A fixed meaning of 1 as Retry would give an answer that is not allowed.
  f.can_retry = false;
  dialog_.script = {{Kind::Chosen, 1}};
  EXPECT_EQ(report_.report(f), Answer::Default);
}

TEST_F(ReportTest, ClosedWithoutChoiceIsShownAgain) {
  // Closed results carry index 0, which would be Quit if it were read as a choice. The kind must
  // be checked first; here one report call asks three times before index 2 answers it.
  dialog_.script = {{Kind::Closed, 0}, {Kind::Closed, 0}, {Kind::Chosen, 2}};
  EXPECT_EQ(report_.report(missing_config()), Answer::Default);
  ASSERT_EQ(dialog_.shown.size(), 3u);
  for (const auto& s : dialog_.shown) {
    EXPECT_EQ(s.message, "Error TEXTIN/1001  Open error: config.bak");
    EXPECT_EQ(s.choices.size(), 3u);
  }
}

// Quit, or no more input: the trace goes to standard error and the run ends
// with status 1.
TEST_F(ReportTest, QuitAndEndOfInputEndTheRunWithTheTrace) {
  Frame main_frame(calls_, "MAIN");
  main_frame.step(2);
  Frame fixup(calls_, "FIXUP_CONF");
  fixup.step(2);
  Frame import(calls_, "APPEND_FROM_SDF");
  const std::string trace =
      "\nError TEXTIN/1001  Open error: config.bak (DOS Error 2)"
      "\nCalled from APPEND_FROM_SDF(0)  "
      "\nCalled from FIXUP_CONF(2)  "
      "\nCalled from MAIN(2)  ";

  const std::vector<std::deque<DialogResult>> scripts = {
      {{Kind::Chosen, 0}},                     // Quit
      {{Kind::Closed, 0}, {Kind::Chosen, 0}},  // Esc, then Quit
      {},                                      // input ended at once
      {{Kind::Closed, 0}},                     // Esc, then input ended
  };
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    // A fresh environment for each script, since error output accumulates and the comparison below
    // is with exactly one trace.
    platform::FaultEnv env(platform::make_posix_env(dir_.path()));
    ScriptedDialog dialog;
    dialog.script = scripts[i];
    ConsoleFailureReport report(env, calls_, dialog);
    try {
      report.report(missing_config());
      // Reached only if report returns. It ends the run by throwing RunEnded instead of leaving
      // the process, which lets the loop go on to the next script.
      ADD_FAILURE() << "script " << i << ": the run went on";
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.status, 1) << "script " << i;
    }
    EXPECT_EQ(env.error_output(), trace) << "script " << i;
  }
}

// A signal while the dialog waits ends the run as Quit does, with the
// signal's status; one between two operations says so, with the trace.
TEST_F(ReportTest, ASignalEndsTheRunWithItsStatus) {
  Frame main_frame(calls_, "MAIN");
  main_frame.step(1);
  Frame create(calls_, "CREATE_DB");
  create.step(3);
  const std::string callers = "\nCalled from CREATE_DB(3)  \nCalled from MAIN(1)  ";
  struct Case {
    int signal;
    bool in_dialog;
    std::string text;
  };
  const Case cases[] = {
      {SIGINT, true, "\nError TEXTIN/1001  Open error: config.bak (DOS Error 2)" + callers},
      {SIGHUP, true, "\nError TEXTIN/1001  Open error: config.bak (DOS Error 2)" + callers},
      {SIGINT, false, "\nInterrupted by SIGINT" + callers},
      {SIGTERM, false, "\nInterrupted by SIGTERM" + callers},
      {SIGHUP, false, "\nInterrupted by SIGHUP" + callers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.in_dialog ? " in the dialog" : " between steps"));
    platform::FaultEnv env(platform::make_posix_env(dir_.path()));
    // The Interrupted result below carries no signal number, so in the dialog cases the report has
    // to learn it from the environment. Between steps it is passed to interrupted directly, and
    // the script stays unused.
    env.set_interrupt(c.signal);
    ScriptedDialog dialog;
    dialog.script = {{Kind::Interrupted, 0}};
    ConsoleFailureReport report(env, calls_, dialog);
    try {
      if (c.in_dialog)
        report.report(missing_config());
      else
        report.interrupted(c.signal);
      ADD_FAILURE() << "the run went on";
    } catch (const RunEnded& ended) {
      // Follows the shell convention of 128 plus the signal number, for example 130 for SIGINT,
      // which is 2.
      EXPECT_EQ(ended.status, 128 + c.signal);
    }
    EXPECT_EQ(env.error_output(), c.text);
  }
}

}  // namespace
}  // namespace confmerge
