// The command line's half of the catalogue of failures and messages (the
// engine's half is engine/failure_catalogue.h): the failures of its own
// features, and the text of every other message the program writes on
// standard error, each in one place.
//
// A message is a pattern: "{}" stands for what is filled in, a name (quoted
// or not, as the message has it) or a reason, and format_message() fills
// them in order. Each is written on a line of its own. The usage errors are
// the part of the usage message that varies: they come after "confmerge: ",
// and "Try 'confmerge --help'." follows on the next line.
//
// all_failures() and all_messages() list both halves for the manual's test,
// which checks that DIAGNOSTICS names each with what to do: a new failure or
// message goes into its block and into its list here.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "engine/failure_catalogue.h"

namespace confmerge {

// The state folder outside the folder: the copies of the outputs, the
// setup's files and the record of what the run wrote.
namespace backup {
inline constexpr std::string_view kSubsystem = "BACKUP";
inline constexpr int kKeepCode = 1001;    // the outputs kept at the start
inline constexpr int kSetupCode = 1002;   // a setup file kept
inline constexpr int kRecordCode = 1003;  // what the run wrote
// An output that cannot be read to keep it, or compared with what the last
// run wrote.
inline constexpr Failure kKeepRead{gen::kRead, kSubsystem, kKeepCode};
// Its copy, or the record and the folder's name kept with it, that cannot be
// written.
inline constexpr Failure kKeepWrite{gen::kWrite, kSubsystem, kKeepCode};
inline constexpr Failure kSetupWrite{gen::kWrite, kSubsystem, kSetupCode};
inline constexpr Failure kRecordWrite{gen::kWrite, kSubsystem, kRecordCode};
}  // namespace backup

namespace message {

// Before the run: the folder named cannot be listed.
inline constexpr std::string_view kCannotUseFolder = "confmerge: cannot use folder {}: {}";
// At the end: what the program wrote on standard output did not all arrive.
inline constexpr std::string_view kWriteError = "confmerge: write error: {}";

// A command line that is not understood: kUsage with one of the usage
// errors, then kTryHelp.
inline constexpr std::string_view kUsage = "confmerge: {}";
inline constexpr std::string_view kTryHelp = "Try 'confmerge --help'.";
inline constexpr std::string_view kInvalidOption = "invalid option -- '{}'";
inline constexpr std::string_view kUnrecognizedOption = "unrecognized option '{}'";
inline constexpr std::string_view kNoArgumentAllowed = "option '{}' doesn't allow an argument";
inline constexpr std::string_view kExtraOperand = "extra operand {}";
inline constexpr std::string_view kUndoWithDryRun = "--undo and --dry-run cannot be used together";

// The preview's own.
inline constexpr std::string_view kNoPreviewFolder =
    "confmerge: cannot make a private folder for the preview in {}: {}";
inline constexpr std::string_view kCannotShowChanges =
    "confmerge: cannot show the changes to {}: {}";

// --undo's, each ending the undo.
inline constexpr std::string_view kNothingToUndo = "confmerge: nothing to undo in {}";
inline constexpr std::string_view kUndoFolderHeld =
    "confmerge: cannot undo in {}: another run holds the folder";
inline constexpr std::string_view kUndoCannotHold = "confmerge: cannot undo in {}: {}";
inline constexpr std::string_view kUndoOneEdited =
    "confmerge: cannot undo: {} was changed since the last run wrote it; nothing was changed";
inline constexpr std::string_view kUndoSomeEdited =
    "confmerge: cannot undo: {} were changed since the last run wrote them; nothing was changed";
inline constexpr std::string_view kUndoCopyUnreadable =
    "confmerge: cannot undo: the copy of {} kept in {} cannot be read: {}";
inline constexpr std::string_view kCannotPutBack = "confmerge: cannot put back {} in {}: {}";
inline constexpr std::string_view kCannotRemove = "confmerge: cannot remove {} in {}";

// At the end of a run that gave a step up: without, then with the outputs
// left as they were (their names joined by ", ").
inline constexpr std::string_view kNotDone = "Not done: a step was given up";
inline constexpr std::string_view kNotDoneKept =
    "Not done: a step was given up; left as it was: {}";
// A signal ended the run between two operations ("Called from" lines follow).
inline constexpr std::string_view kInterrupted = "Interrupted by {}";
// The -v report, for a part it cannot tell, with why.
inline constexpr std::string_view kConfigUntold =
    "CONFIG.TXT: what was carried over cannot be told: {}.";
inline constexpr std::string_view kAutoexecUntold =
    "AUTOEXEC.TXT: what was taken from AUTOEXEC.BAK cannot be told: {}.";
// Why it cannot: what fills the "{}" of the two above.
inline constexpr std::string_view kNotALineTable = "{} is not a line table";
inline constexpr std::string_view kCannotRead = "cannot read {}: {}";
inline constexpr std::string_view kOldFileChanged = "CONFIG.BAK is no longer what the run read";

}  // namespace message

// `pattern` with each "{}" replaced by the next of `values`, in order (a
// "{}" with no value left stays as it is).
std::string format_message(std::string_view pattern,
                           std::initializer_list<std::string_view> values);

// Every failure the program raises, both halves.
std::span<const Failure> all_failures();
// Every message the program writes on a line of its own, as the line reads:
// the usage errors come with "confmerge: " before them.
std::span<const std::string> all_messages();
// Why the -v report cannot tell a part.
std::span<const std::string_view> untold_reasons();

}  // namespace confmerge
