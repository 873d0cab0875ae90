// The catalogue of failures: every failure the engine and the run driver
// raise, by kind, subsystem and subcode, in one place.
//
// A failure's message reads "Error SUBSYSTEM/subcode  Description: name".
// The kind (the record's general code) gives the description; the
// subsystem names the component that failed; the subcode is that
// component's own number for the concern, so TABLE's 1001 (a table that
// cannot be opened) and FOLDER's 1001 (a folder another run holds) are
// different failures with different names here. A raise site names one of
// the Failure constants below and never a bare number.
//
// The catalogue is split along the layers: this half holds the engine's
// failures and those of the run's folder and memory, which any front end
// meets; app/failure_catalogue.h holds the failures of the command line's
// own features (its backups) and the one-line messages it prints, and lists
// both halves for the manual's test. The engine thus raises its own
// failures without learning of the features built on it. A new failure
// goes into its subsystem's block and into kEngineFailures, and the
// manual's DIAGNOSTICS names it with what to do (the test checks that).
#pragma once

#include <string_view>

namespace confmerge {

// The kinds of failure the system raises (the failure record's general code).
namespace gen {
inline constexpr int kAliasMissing = 15;
inline constexpr int kCreate = 20;
inline constexpr int kOpen = 21;
inline constexpr int kRead = 23;
inline constexpr int kWrite = 24;
inline constexpr int kCorruption = 32;
inline constexpr int kDataType = 33;
inline constexpr int kDataWidth = 34;
inline constexpr int kNoTable = 35;
inline constexpr int kExclusiveRequired = 37;
inline constexpr int kReadOnly = 39;
inline constexpr int kMemory = 40;
}  // namespace gen

// Each kind with the description its message shows.
struct FailureKind {
  int general_code;
  std::string_view description;
};
inline constexpr FailureKind kFailureKinds[] = {
    {gen::kAliasMissing, "Alias does not exist"},
    {gen::kCreate, "Create error"},
    {gen::kOpen, "Open error"},
    {gen::kRead, "Read error"},
    {gen::kWrite, "Write error"},
    {gen::kCorruption, "Corruption detected"},
    {gen::kDataType, "Data type error"},
    {gen::kDataWidth, "Data width error"},
    {gen::kNoTable, "Workarea not in use"},
    {gen::kExclusiveRequired, "Exclusive required"},
    {gen::kReadOnly, "Write not allowed"},
    {gen::kMemory, "Not enough memory"},
};

// The description text shown for a general code ("" for an unknown one).
constexpr std::string_view description_of(int general_code) {
  for (const FailureKind& kind : kFailureKinds)
    if (kind.general_code == general_code) return kind.description;
  return {};
}

// The components that raise failures, as the message names them.
namespace subsystem {
inline constexpr std::string_view kTable = "TABLE";       // table files
inline constexpr std::string_view kTextIn = "TEXTIN";     // text import
inline constexpr std::string_view kTextOut = "TEXTOUT";   // text export
inline constexpr std::string_view kCommand = "WORKAREA";  // table command layer
inline constexpr std::string_view kFolder = "FOLDER";     // the run's folder: its lock, its listing
inline constexpr std::string_view kMemory = "MEMORY";     // the program's memory
}  // namespace subsystem

// One failure of the catalogue: its kind, and where it comes from.
struct Failure {
  int general_code;
  std::string_view subsystem;
  int subcode;
};

// The table files (*.dbf), the engine's own work files.
namespace table {
inline constexpr Failure kOpen{gen::kOpen, subsystem::kTable, 1001};
// A table command names an alias no open table has.
inline constexpr Failure kAliasMissing{gen::kAliasMissing, subsystem::kTable, 1002};
inline constexpr Failure kCreate{gen::kCreate, subsystem::kTable, 1004};
inline constexpr Failure kRead{gen::kRead, subsystem::kTable, 1010};
// Writing, committing or cutting a table to its length.
inline constexpr Failure kWrite{gen::kWrite, subsystem::kTable, 1011};
// A header, descriptor or structure that does not read as this engine's.
inline constexpr Failure kDamaged{gen::kCorruption, subsystem::kTable, 1012};
// A value of the wrong kind stored in a field.
inline constexpr Failure kDataType{gen::kDataType, subsystem::kTable, 1020};
// A number wider than its field.
inline constexpr Failure kDataWidth{gen::kDataWidth, subsystem::kTable, 1021};
}  // namespace table

// A text file read into a table.
namespace textin {
inline constexpr Failure kOpen{gen::kOpen, subsystem::kTextIn, 1001};
inline constexpr Failure kRead{gen::kRead, subsystem::kTextIn, 1010};
}  // namespace textin

// A text file written from a table or a text, and an output replaced by its
// new copy.
namespace textout {
inline constexpr Failure kCreate{gen::kCreate, subsystem::kTextOut, 1004};
// The new copy read back while it replaces the output.
inline constexpr Failure kRead{gen::kRead, subsystem::kTextOut, 1010};
inline constexpr Failure kWrite{gen::kWrite, subsystem::kTextOut, 1011};
}  // namespace textout

// A table command that found no table open in its work area.
namespace workarea {
inline constexpr Failure kNoTable{gen::kNoTable, subsystem::kCommand, 2001};
// The same for a search (LOCATE_FOR), which has a number of its own.
inline constexpr Failure kNoTableToSearch{gen::kNoTable, subsystem::kCommand, 35};
}  // namespace workarea

// The run's folder.
namespace folder {
// Another run holds it (or it cannot be held for another reason).
inline constexpr Failure kHeld{gen::kOpen, subsystem::kFolder, 1001};
// It cannot be listed.
inline constexpr Failure kListing{gen::kRead, subsystem::kFolder, 1010};
}  // namespace folder

// The program's memory ran out.
namespace memory {
inline constexpr Failure kExhausted{gen::kMemory, subsystem::kMemory, 1000};
}  // namespace memory

// Every failure of this half, for the manual's test.
inline constexpr Failure kEngineFailures[] = {
    table::kOpen,     table::kAliasMissing, table::kCreate,
    table::kRead,     table::kWrite,        table::kDamaged,
    table::kDataType, table::kDataWidth,    textin::kOpen,
    textin::kRead,    textout::kCreate,     textout::kRead,
    textout::kWrite,  workarea::kNoTable,   workarea::kNoTableToSearch,
    folder::kHeld,    folder::kListing,     memory::kExhausted,
};

}  // namespace confmerge
