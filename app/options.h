// The command line: confmerge [OPTION]... [FOLDER].
//
// Parsed with getopt_long. Help and version are answered by the caller on
// standard output; a usage error is one line and a pointer to --help on
// standard error, with status 2, before anything is touched.
#pragma once

#include <string>

namespace confmerge {

struct Options {
  bool dry_run = false;
  bool three_way = false;  // settings the user never changed take the new setup's
  bool verbose = false;
  bool undo = false;
  bool help = false;
  bool version = false;
  std::string folder = ".";  // the environment's folder
  bool folder_given = false;
};

// Exit statuses of the program.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFailed = 1;  // Quit, a step given up, undo refused
inline constexpr int kStatusUsage = 2;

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
