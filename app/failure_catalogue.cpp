/*
 * Fills message patterns and gathers the failures and messages into flat lists. The lists of
 * failures and messages are built from the constant tables on the first call and kept for the life
 * of the program, so the spans handed out stay valid. A message missing from these tables is
 * missing from the lists too.
 */
#include "app/failure_catalogue.h"

#include <iterator>
#include <vector>

namespace confmerge {

// Walks the pattern once, moving text and values to the result and cutting off what is done.
// "cannot read {}: {}" with "A" and "denied" gives "cannot read A: denied"; surplus values are
// ignored.
std::string format_message(std::string_view pattern,
                           std::initializer_list<std::string_view> values) {
  constexpr std::string_view kSlot = "{}";
  std::string text;
  const std::string_view* value = values.begin();
  for (;;) {
    // Once the values run out the search is skipped, and the rest of the pattern, slots included,
    // is appended after the loop.
    const std::size_t at = value == values.end() ? std::string_view::npos : pattern.find(kSlot);
    if (at == std::string_view::npos) break;
    text.append(pattern.substr(0, at));
    text.append(*value++);
    // The search goes on behind the slot in the pattern, never in the inserted text, so a "{}"
    // inside a value is left alone.
    pattern.remove_prefix(at + kSlot.size());
  }
  text.append(pattern);
  return text;
}

namespace {

constexpr backup::Concern kBackupConcerns[] = {
    backup::kKeepOutput, backup::kSetupCopy, backup::kRecord,  backup::kStateFolder,
    backup::kDamaged,    backup::kOldFile,   backup::kPutBack,
};

// These are listed as they stand, slots unfilled; the usage errors have their own table because
// they must first be put into kUsage.
constexpr std::string_view kLines[] = {
    message::kCannotUseFolder,   message::kWriteError,     message::kNoPreviewFolder,
    message::kCannotShowChanges, message::kNoStateFolder,  message::kStateFolderRefused,
    message::kNothingToUndo,     message::kUndoOneEdited,  message::kUndoSomeEdited,
    message::kNotDone,           message::kNotDoneKept,    message::kInterrupted,
    message::kConfigUntold,      message::kAutoexecUntold, message::kAnswered,
    message::kAnsweredRetry,     message::kFolderHeading,
};

constexpr std::string_view kUsageErrors[] = {
    message::kInvalidOption, message::kUnrecognizedOption, message::kNoArgumentAllowed,
    message::kUndoWith,      message::kRequiresArgument,  message::kInvalidAnswer,
};

}  // namespace

constexpr std::string_view kUntoldReasons[] = {
    message::kNotALineTable,
    message::kCannotRead,
    message::kOldFileChanged,
};

std::span<const std::string_view> untold_reasons() {
  return kUntoldReasons;
}

std::span<const Failure> all_failures() {
  static const std::vector<Failure> failures = [] {
    std::vector<Failure> all(std::begin(kEngineFailures), std::end(kEngineFailures));
    for (const backup::Concern& concern : kBackupConcerns) {
      // `kinds` has a fixed size and is padded with 0, so a concern with three kinds adds three
      // failures.
      for (int kind : concern.kinds)
        if (kind != 0) all.push_back(concern.as(kind));
    }
    return all;
  }();
  return failures;
}

std::span<const std::string> all_messages() {
  static const std::vector<std::string> messages = [] {
    std::vector<std::string> all(std::begin(kLines), std::end(kLines));
    // The usage error's own "{}" stays for the name it is filled with.
    for (std::string_view error : kUsageErrors)
      all.push_back(format_message(message::kUsage, {error}));
    return all;
  }();
  return messages;
}

// Removes the prefix once and only at the very start; text without it comes back whole.
std::string without_program_name(std::string_view text) {
  constexpr std::string_view kProgram = "confmerge: ";
  if (text.starts_with(kProgram)) text.remove_prefix(kProgram.size());
  return std::string(text);
}

}  // namespace confmerge
