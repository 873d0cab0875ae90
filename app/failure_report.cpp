// The console failure report: composes the message of a failure record,
// asks the dialog until the user takes a choice, and turns the choice into
// the operation's answer or the end of the run.
#include "app/failure_report.h"

#include <signal.h>

#include <string>

#include "app/failure_catalogue.h"

namespace confmerge {

namespace {

constexpr std::string_view kQuit = "Quit";
constexpr std::string_view kRetry = "Retry";
constexpr std::string_view kDefault = "Default";

// DOS error 32: another process holds the file without sharing it.
constexpr int kSharingViolation = 32;

// A file that another program holds open is simply left out (the step is
// given up) when that is allowed: asking the user would not help, since the
// other program still holds it.
bool answered_silently(const FailureRecord& failure) {
  return failure.general_code == gen::kOpen && failure.os_code == kSharingViolation &&
         failure.can_default;
}

}  // namespace

std::string compose_message(const FailureRecord& failure) {
  std::string message = failure.severity == Severity::Warning ? "Warning" : "Error";
  message += ' ';
  message += failure.subsystem.empty() ? std::string("???") : failure.subsystem;
  message += '/';
  message += failure.subcode ? std::to_string(*failure.subcode) : std::string("???");
  if (!failure.description.empty()) {
    message += "  ";
    message += failure.description;
  }
  if (!failure.file_name.empty()) {
    message += ": ";
    message += failure.file_name;
  } else if (!failure.operation.empty()) {
    message += ": ";
    message += failure.operation;
  }
  return message;
}

std::string os_note(const FailureRecord& failure) {
  if (failure.os_code == 0) return {};
  std::string note = "(DOS Error ";
  note += std::to_string(failure.os_code);
  note += ')';
  return note;
}

std::vector<std::string> choices_for(const FailureRecord& failure) {
  std::vector<std::string> choices{std::string(kQuit)};
  if (failure.can_retry) choices.emplace_back(kRetry);
  if (failure.can_default) choices.emplace_back(kDefault);
  return choices;
}

namespace {

void append_callers(const CallStack& calls, std::string& text) {
  const auto& entries = calls.entries();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    text += "\nCalled from ";
    text += it->name;
    text += '(';
    text += std::to_string(it->position);
    text += ")  ";
  }
}

std::string_view signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace

std::string quit_text(const std::string& message, const std::string& note, const CallStack& calls) {
  std::string text(1, '\n');
  text += message;
  if (!note.empty()) {
    text += ' ';
    text += note;
  }
  append_callers(calls, text);
  return text;
}

std::string interrupted_text(int signal, const CallStack& calls) {
  std::string text = "\n" + format_message(message::kInterrupted, {signal_name(signal)});
  append_callers(calls, text);
  return text;
}

void ConsoleFailureReport::interrupted(int signal) {
  env_.write_error(interrupted_text(signal, calls_));
  throw RunEnded{128 + signal};
}

Answer ConsoleFailureReport::report(const FailureRecord& failure) {
  const auto settle = [&](Settled how) {
    if (watch_ != nullptr) watch_->settled(failure, calls_, how);
  };
  if (answered_silently(failure)) {
    settle(Settled::kDefaultSilently);
    return Answer::Default;
  }

  const std::string message = compose_message(failure);
  const std::string note = os_note(failure);
  const std::vector<std::string> choices = choices_for(failure);

  for (;;) {
    const DialogResult result = dialog_.ask(message, note, choices);
    if (result.kind == DialogResult::Kind::Closed) continue;
    if (result.kind == DialogResult::Kind::Interrupted) {
      // The dialog has given the terminal back: the failure is told as a
      // Quit tells it, and the run ends with the signal's status.
      settle(Settled::kInterrupted);
      env_.write_error(quit_text(message, note, calls_));
      const int signal = env_.interrupted();
      throw RunEnded{signal != 0 ? 128 + signal : 1};
    }
    // When no more input can come, nobody can choose: the run ends as if
    // Quit had been taken.
    const std::string_view taken =
        result.kind == DialogResult::Kind::Chosen && result.choice < choices.size()
            ? std::string_view(choices[result.choice])
            : kQuit;
    if (taken == kRetry) {
      settle(Settled::kRetry);
      return Answer::Retry;
    }
    if (taken == kDefault) {
      settle(Settled::kDefault);
      return Answer::Default;
    }
    settle(Settled::kQuit);
    env_.write_error(quit_text(message, note, calls_));
    throw RunEnded{1};
  }
}

}  // namespace confmerge
