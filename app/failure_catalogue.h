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

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "engine/failure_catalogue.h"

namespace confmerge {

// The backups: the state folder outside the folder, with the copies of the
// outputs, the setup's files and the record of each run; and putting an
// output back (--undo). Each concern has its subcode and is raised as the
// kind of failure the step that failed gives (reading, writing, ...): the
// kinds it can be are listed with it. Each is offered Retry and Quit;
// Default only where giving the step up loses nothing (the output
// concerned is then left as it was).
namespace backup {
inline constexpr std::string_view kSubsystem = "BACKUP";

struct Concern {
  int subcode;
  std::array<int, 4> kinds;  // general codes; 0 past the last
  // The failure of this concern, of kind `general`.
  constexpr Failure as(int general) const { return {general, kSubsystem, subcode}; }
};

// An output kept before it is replaced: reading it, writing or committing
// its copy (Default leaves the output as it was; not offered for reading
// CONFIG.TXT or AUTOEXEC.TXT, which decides what the merge reads).
inline constexpr Concern kKeepOutput{1001, {gen::kCreate, gen::kOpen, gen::kRead, gen::kWrite}};
// A kept setup file the run merges into: opening or reading it, or its
// bytes not being what the record says (Retry and Quit only: without it
// the run would merge into its own last result).
inline constexpr Concern kSetupCopy{1002, {gen::kOpen, gen::kRead, gen::kCorruption}};
// A record: writing it, adding a line to it, committing it (Default leaves
// the output about to be replaced as it was, or the record as it is).
inline constexpr Concern kRecord{1003, {gen::kOpen, gen::kWrite}};
// The state folder itself: making it, listing it, reading a record.
inline constexpr Concern kStateFolder{1004, {gen::kCreate, gen::kRead, gen::kWrite}};
// A record, or a copy --undo would put back, that does not read as one.
inline constexpr Concern kDamaged{1005, {gen::kCorruption}};
// CONFIG.BAK or AUTOEXEC.BAK read for the digest the record keeps
// (Default records it as unknown).
inline constexpr Concern kOldFile{1006, {gen::kRead}};
// --undo: an output looked at, put back or removed.
inline constexpr Concern kPutBack{1007, {gen::kCreate, gen::kOpen, gen::kRead, gen::kWrite}};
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
inline constexpr std::string_view kUndoWith = "--undo and {} cannot be used together";
inline constexpr std::string_view kRequiresArgument = "option '{}' requires an argument";
inline constexpr std::string_view kInvalidAnswer =
    "invalid argument {} for '--answer' (quit, default or retry)";
// --answer: the answer given to a failure, said on standard error; of
// several folders, the folder whose lines follow.
inline constexpr std::string_view kAnswered = "confmerge: answered {}: {}";
inline constexpr std::string_view kAnsweredRetry = "confmerge: answered Retry ({} of {}): {}";
inline constexpr std::string_view kFolderHeading = "confmerge: {}:";

// The preview's own.
inline constexpr std::string_view kNoPreviewFolder =
    "confmerge: cannot make a private folder for the preview in {}: {}";
inline constexpr std::string_view kCannotShowChanges =
    "confmerge: cannot show the changes to {}: {}";

// Where the backups are kept: none can be found, or the one found may not
// hold them (its reasons below).
inline constexpr std::string_view kNoStateFolder = "confmerge: no folder for the backups: {}";
inline constexpr std::string_view kNoHomeFolder =
    "neither XDG_STATE_HOME nor HOME is an absolute path, and the password database has no home "
    "folder for user {}; set XDG_STATE_HOME to a folder of yours";
inline constexpr std::string_view kStateFolderRefused =
    "confmerge: the state folder {} {}; nothing was changed";
inline constexpr std::string_view kStateNotAFolder =
    "is not a folder; remove it, or set XDG_STATE_HOME to a folder of yours";
inline constexpr std::string_view kStateNotYours =
    "belongs to user {}, not to you; remove it, or set XDG_STATE_HOME to a folder of yours";
inline constexpr std::string_view kStateOpenToOthers =
    "may be written by other users (mode {}); make it yours alone with: chmod 700 {}";

// --undo's refusals, each ending the undo; its other failures are BACKUP's.
inline constexpr std::string_view kNothingToUndo = "confmerge: nothing to undo in {}";
inline constexpr std::string_view kUndoOneEdited =
    "confmerge: cannot undo: {} was changed since the last run wrote it; nothing was changed";
inline constexpr std::string_view kUndoSomeEdited =
    "confmerge: cannot undo: {} were changed since the last run wrote them; nothing was changed";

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
// A one-line message as the --json result gives it: without "confmerge: "
// before it.
std::string without_program_name(std::string_view text);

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
