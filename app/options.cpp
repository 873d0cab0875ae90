/*
 * Turns the command line into an Options value and makes the texts for help, version and usage
 * errors. getopt_long gives a letter or a LongOnly number for each option, one switch sets the
 * matching field, and what is left of argv becomes the folders. The first mistake found ends the
 * parse with a reason, which usage_error_text() wraps for the user. The parse works through
 * getopt's globals, so two threads must not run it at once.
 */
#include "app/options.h"

#include <getopt.h>

#include <utility>

#include "app/failure_catalogue.h"
#include "app/quote.h"

#ifndef CONFMERGE_VERSION
#error "CONFMERGE_VERSION comes from the build (the project's version)"
#endif

namespace confmerge {

namespace {

// Numbering from 256 keeps these apart from the short options' letters, which getopt_long returns
// in the same int.
enum LongOnly { kUndo = 256, kVersion, kJson, kCheck, kAnswer };

// An option with a short form returns that letter, so one case serves both. getopt_long also takes
// unambiguous beginnings, such as --verb for --verbose, while --ver fits --version too; a new name
// can make a shortening ambiguous. The zero entry ends the table.
const option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"three-way", no_argument, nullptr, '3'},
    {"verbose", no_argument, nullptr, 'v'},
    {"undo", no_argument, nullptr, kUndo},
    {"json", no_argument, nullptr, kJson},
    {"check", no_argument, nullptr, kCheck},
    {"answer", required_argument, nullptr, kAnswer},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

struct AnswerWord {
  const char* word;
  GivenAnswer answer;
};
// kAsk has no word, since it is what stays when --answer is not given. Words must match in full
// and in case.
constexpr AnswerWord kAnswerWords[] = {
    {"quit", GivenAnswer::kQuit},
    {"default", GivenAnswer::kDefault},
    {"retry", GivenAnswer::kRetry},
};

// The answer an --answer word names, or false.
bool answer_named(const std::string& word, GivenAnswer* answer) {
  for (const AnswerWord& w : kAnswerWords) {
    if (word == w.word) {
      *answer = w.answer;
      return true;
    }
  }
  return false;
}

}  // namespace

// After a false return *options may hold the settings read before the mistake. The order of argv
// may change, as getopt_long moves operands behind the options.
bool parse_options(int argc, char* const argv[], Options* options, std::string* error) {
  *options = Options{};
  // getopt_long keeps its place in globals: start afresh on every call, and
  // say nothing itself (the message is ours). Options and operands come in
  // any order, as GNU tools take them ("confmerge FOLDER -n"); "--" ends the
  // options, for a folder named like one. POSIXLY_CORRECT in the
  // environment stops at the first operand instead, as getopt_long does.
  // The leading ':' tells a missing argument apart from an unknown option.
  optind = 0;
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":n3vh", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'n': options->dry_run = true; break;
      case '3': options->three_way = true; break;
      case 'v': options->verbose = true; break;
      case 'h': options->help = true; break;
      case kUndo: options->undo = true; break;
      case kVersion: options->version = true; break;
      case kJson: options->json = true; break;
      case kCheck: options->check = true; break;
      case kAnswer:
        // A repeated --answer overrides the earlier one. In "--answer --json" the second word is
        // taken as the answer and refused.
        if (!answer_named(optarg, &options->answer)) {
          *error = format_message(message::kInvalidAnswer, {quote_name(optarg)});
          return false;
        }
        break;
      case ':': {
        // For "confmerge --answer" optind is 2 here, past the last word, so argv[1] names the
        // option.
        const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        *error = format_message(message::kRequiresArgument, {word});
        return false;
      }
      default: {
        // getopt_long leaves the offending word at optind - 1 for a long
        // option and the letter in optopt for a short one.
        const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        // --dry-run=yes leaves 'n' in optopt, so a letter there does not prove a short option; the
        // leading dashes send it on to the '=' test, which reports --dry-run.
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
  // Comes after the whole scan, so a bad option is reported even beside --help, but before the
  // --undo checks, so --help --undo --json is accepted.
  if (options->help || options->version) return true;
  // --undo puts files back: there is nothing to preview, check or report.
  for (const auto& [given, name] : {std::pair{options->dry_run, "--dry-run"},
                                    std::pair{options->check, "--check"},
                                    std::pair{options->json, "--json"}}) {
    // The list's order decides which clash is named: --undo --json -n reports --dry-run.
    if (options->undo && given) {
      *error = format_message(message::kUndoWith, {name});
      return false;
    }
  }
  // Unless POSIXLY_CORRECT is set, "confmerge A -n B" is now in the order -n A B with optind at 2,
  // so folders is A, B and folder is A. With no operand folder stays ".".
  options->folders.assign(argv + optind, argv + argc);
  if (!options->folders.empty()) {
    options->folder = options->folders.front();
    options->folder_given = true;
  }
  return true;
}

// Written by hand: a new option needs a line here as well as its entry in kLongOptions, its case
// and, for a short form, its letter in the getopt string.
std::string usage_text() {
  return "Usage: confmerge [OPTION]... [FOLDER]...\n"
         "Carry the settings of CONFIG.BAK and AUTOEXEC.BAK over into the new CONFIG.TXT\n"
         "and AUTOEXEC.TXT that the environment's setup wrote, in FOLDER (by default the\n"
         "current folder); also writes CONFIG_C.TXT. Several folders are done in turn.\n"
         "\n"
         "  -n, --dry-run   change nothing; show, as a unified diff, how each file\n"
         "                  would change\n"
         "  -3, --three-way a setting you never changed (the same as the previous\n"
         "                  setup wrote it) takes the new setup's value\n"
         "  -v, --verbose   afterwards, tell on standard error what was carried over\n"
         "                  and what was left behind\n"
         "      --undo      put back the files as they were before the last run that\n"
         "                  changed them (refused when one was edited since)\n"
         "      --json      print one JSON object per folder, one per line: what\n"
         "                  changed, what was carried over, failures (with -n, the diff)\n"
         "      --check     change nothing and print nothing; exit 0 when nothing\n"
         "                  would change, 1 when something would, 2 or more on trouble\n"
         "      --answer=ANSWER  answer every failure without asking: quit, default\n"
         "                  (where offered, else quit) or retry (three times, then quit)\n"
         "  -h, --help      show this help and end\n"
         "      --version   show the version and end\n"
         "\n"
         "Before replacing a file, confmerge keeps a copy of it, with a record of what\n"
         "it wrote, in $XDG_STATE_HOME/confmerge (by default ~/.local/state/confmerge),\n"
         "one folder for each environment's folder.\n"
         "\n"
         "Exit status: 0 when all went well; 1 when the run was ended from the failure\n"
         "dialog, a step was given up, or there was nothing to undo or the undo was\n"
         "refused; 2 for a wrong command line; 128+N when signal N ended it. With\n"
         "several folders, the highest of the folders' statuses; a signal ends them all.\n"
         "\n"
         "Full documentation: man confmerge\n";
}

std::string version_text() { return std::string("confmerge ") + CONFMERGE_VERSION + "\n"; }

// The reason must come without a line feed, as one is added here.
std::string usage_error_text(const std::string& error) {
  return format_message(message::kUsage, {error}) + "\n" + std::string(message::kTryHelp) + "\n";
}

}  // namespace confmerge
