// The command line: confmerge [OPTION]... [FOLDER]...
//
// Parsed with getopt_long. Help and version are answered by the caller on
// standard output; a usage error is one line and a pointer to --help on
// standard error, with status 2, before anything is touched.
#pragma once

#include <string>
#include <vector>

namespace confmerge {

// --answer: who answers the failure dialog.
enum class GivenAnswer { kAsk, kQuit, kDefault, kRetry };

struct Options {
  bool dry_run = false;
  bool three_way = false;  // settings the user never changed take the new setup's
  bool verbose = false;
  bool undo = false;
  bool help = false;
  bool version = false;
  bool json = false;   // --json: one result line per folder on standard output
  bool check = false;  // --check: a preview that prints nothing; its status tells
  GivenAnswer answer = GivenAnswer::kAsk;
  std::string folder = ".";  // the environment's folder: the first one given
  bool folder_given = false;
  std::vector<std::string> folders;  // every folder given, in order
};

// Exit statuses of the program.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFailed = 1;  // Quit, a step given up, undo refused
inline constexpr int kStatusUsage = 2;
// --check's: nothing would change, something would, or trouble (a failure
// that would end the run, as for diff and cmp; a signal keeps 128 + N).
inline constexpr int kCheckSame = 0;
inline constexpr int kCheckChanges = 1;
inline constexpr int kCheckTrouble = 2;

// Parses argv. On a usage error gives false and the one-line reason (without
// the program's name) in *error.
bool parse_options(int argc, char* const argv[], Options* options, std::string* error);

// What --help prints.
std::string usage_text();
// What --version prints: "confmerge" and the version, one line.
std::string version_text();
// What a usage error prints on standard error.
std::string usage_error_text(const std::string& error);

}  // namespace confmerge
