#include "app/options.h"

#include <getopt.h>

#include "app/failure_catalogue.h"
#include "app/quote.h"

#ifndef CONFMERGE_VERSION
#error "CONFMERGE_VERSION comes from the build (the project's version)"
#endif

namespace confmerge {

namespace {

enum LongOnly { kUndo = 256, kVersion };

const option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"verbose", no_argument, nullptr, 'v'},
    {"undo", no_argument, nullptr, kUndo},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

bool parse_options(int argc, char* const argv[], Options* options, std::string* error) {
  *options = Options{};
  // getopt_long keeps its place in globals: start afresh on every call, and
  // say nothing itself (the message is ours). Options and operands come in
  // any order, as GNU tools take them ("confmerge FOLDER -n"); "--" ends the
  // options, for a folder named like one. POSIXLY_CORRECT in the
  // environment stops at the first operand instead, as getopt_long does.
  optind = 0;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, "nvh", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'n': options->dry_run = true; break;
      case 'v': options->verbose = true; break;
      case 'h': options->help = true; break;
      case kUndo: options->undo = true; break;
      case kVersion: options->version = true; break;
      default: {
        // getopt_long leaves the offending word at optind - 1 for a long
        // option and the letter in optopt for a short one.
        const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (word.rfind("--", 0) != 0 && optopt > 0 && optopt < 256) {
          const char letter[] = {static_cast<char>(optopt), '\0'};
          *error = format_message(message::kInvalidOption, {letter});
        } else if (word.find('=') != std::string::npos) {
          *error = format_message(message::kNoArgumentAllowed, {word.substr(0, word.find('='))});
        } else {
          *error = format_message(message::kUnrecognizedOption, {word});
        }
        return false;
      }
    }
  }
  if (options->help || options->version) return true;
  if (argc - optind > 1) {
    *error = format_message(message::kExtraOperand, {quote_name(argv[optind + 1])});
    return false;
  }
  if (options->undo && options->dry_run) {
    *error = message::kUndoWithDryRun;
    return false;
  }
  if (argc - optind == 1) {
    options->folder = argv[optind];
    options->folder_given = true;
  }
  return true;
}

std::string usage_text() {
  return "Usage: confmerge [OPTION]... [FOLDER]\n"
         "Carry the settings of CONFIG.BAK and AUTOEXEC.BAK over into the new CONFIG.TXT\n"
         "and AUTOEXEC.TXT that the environment's setup wrote, in FOLDER (by default the\n"
         "current folder); also writes CONFIG_C.TXT.\n"
         "\n"
         "  -n, --dry-run   change nothing; show, as a unified diff, how each file\n"
         "                  would change\n"
         "  -v, --verbose   afterwards, tell on standard error what was carried over\n"
         "                  and what was left behind\n"
         "      --undo      put back the files as they were before the last run that\n"
         "                  changed them (refused when one was edited since)\n"
         "  -h, --help      show this help and end\n"
         "      --version   show the version and end\n"
         "\n"
         "Before replacing a file, confmerge keeps a copy of it, with a record of what\n"
         "it wrote, in $XDG_STATE_HOME/confmerge (by default ~/.local/state/confmerge),\n"
         "one folder for each environment's folder.\n"
         "\n"
         "Exit status: 0 when all went well; 1 when the run was ended from the failure\n"
         "dialog, a step was given up, or there was nothing to undo or the undo was\n"
         "refused; 2 for a wrong command line; 128+N when signal N ended it.\n"
         "\n"
         "Full documentation: man confmerge\n";
}

std::string version_text() { return std::string("confmerge ") + CONFMERGE_VERSION + "\n"; }

std::string usage_error_text(const std::string& error) {
  return format_message(message::kUsage, {error}) + "\n" + std::string(message::kTryHelp) + "\n";
}

}  // namespace confmerge
