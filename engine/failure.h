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

#include "engine/failure_catalogue.h"

namespace confmerge {

enum class Severity { Error, Warning };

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

// The choices a failure offers besides Quit, which is always offered.
struct Offers {
  bool retry;
  bool dflt;
};
inline constexpr Offers kQuitOnly{false, false};
inline constexpr Offers kQuitRetry{true, false};
inline constexpr Offers kQuitDefault{false, true};
inline constexpr Offers kQuitRetryDefault{true, true};

// What a failure is about, as its message names it: the file the failing
// operation received, or else the operation, field or alias; and the
// system's error as a DOS error number (0 when none).
struct About {
  std::string_view file_name = {};
  std::string_view operation = {};
  int os_code = 0;
};

// The record of `failure` with its description, offering `offers`.
FailureRecord make_failure(const Failure& failure, Offers offers, const About& about = {});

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
