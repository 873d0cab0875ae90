// Failure records: how a failed operation reaches the user.
//
// No operation returns an error for its caller to test. A failing operation
// fills a FailureRecord and hands it to the run's FailureReport, which
// answers Retry (the operation tries the failed step again) or Default (the
// operation gives the step up in its documented way and the run goes on), or
// ends the run: it then throws RunEnded, which unwinds to the run driver.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace confmerge {

enum class Severity { Error, Warning };

// The kinds of failure the system raises (the failure record's general code).
namespace gen {
inline constexpr int kAliasMissing = 15;      // "Alias does not exist"
inline constexpr int kCreate = 20;            // "Create error"
inline constexpr int kOpen = 21;              // "Open error"
inline constexpr int kRead = 23;              // "Read error"
inline constexpr int kWrite = 24;             // "Write error"
inline constexpr int kCorruption = 32;        // "Corruption detected"
inline constexpr int kDataType = 33;          // "Data type error"
inline constexpr int kDataWidth = 34;         // "Data width error"
inline constexpr int kNoTable = 35;           // "Workarea not in use"
inline constexpr int kExclusiveRequired = 37;  // "Exclusive required"
inline constexpr int kReadOnly = 39;          // "Write not allowed"
inline constexpr int kMemory = 40;            // "Not enough memory"
}  // namespace gen

// The description text shown for a general code ("" for an unknown one).
std::string_view description_of(int general_code);

// The components that raise failures, as the message names them.
namespace subsystem {
inline constexpr std::string_view kTable = "TABLE";        // table files
inline constexpr std::string_view kTextIn = "TEXTIN";      // text import
inline constexpr std::string_view kTextOut = "TEXTOUT";    // text export
inline constexpr std::string_view kCommand = "WORKAREA";   // table command layer
inline constexpr std::string_view kFolder = "FOLDER";      // the run's folder: its lock, its listing
inline constexpr std::string_view kMemory = "MEMORY";      // the program's memory
}  // namespace subsystem

struct FailureRecord {
  Severity severity = Severity::Error;
  int general_code = 0;
  std::string subsystem;            // empty: shown as "???"
  std::optional<int> subcode;       // none: shown as "???"
  std::string description;          // empty: not shown
  std::string file_name;            // as the failing operation received it
  std::string operation;            // shown when there is no file name
  int os_code = 0;                  // DOS error number, 0 when none
  bool can_retry = false;
  bool can_default = false;
};

// Builds a record for general code `general` with its description.
FailureRecord make_failure(int general, std::string_view subsystem, int subcode,
                           bool can_retry, bool can_default);

enum class Answer { Retry, Default };

// Thrown when the user ends the run from the failure report (status 1), or
// when a signal ends it (status 128 + the signal's number).
struct RunEnded {
  int status = 1;
};

class FailureReport {
 public:
  virtual ~FailureReport() = default;
  // Answers the failure, or throws RunEnded.
  virtual Answer report(const FailureRecord& failure) = 0;
  // A signal (SIGINT, SIGTERM, SIGHUP) asked the run to end: ends it as
  // Quit does (the console report says so, with the chain of active
  // routines), with status 128 + signal.
  [[noreturn]] virtual void interrupted(int signal) { throw RunEnded{128 + signal}; }
};

}  // namespace confmerge
