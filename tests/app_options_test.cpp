// The command line's parser: which words give which options, and which are
// usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

struct Case {
  std::vector<std::string> args;  // after the program's name
  bool ok;
  std::string expect;  // options as "nvuhV folder", or the error
};

// The switches as "nvuhV", then (when any is given) --json, --check and
// --answer as " jcA" (A: the first letter of the answer, '-' for asking),
// then the folder, and the other folders after a '+'.
std::string summary(const Options& o) {
  std::string s;
  s += o.dry_run ? 'n' : '-';
  s += o.verbose ? 'v' : '-';
  s += o.undo ? 'u' : '-';
  s += o.help ? 'h' : '-';
  s += o.version ? 'V' : '-';
  if (o.json || o.check || o.answer != GivenAnswer::kAsk) {
    s += ' ';
    s += o.json ? 'j' : '-';
    s += o.check ? 'c' : '-';
    s += "-qdr"[static_cast<int>(o.answer)];
  }
  s += " " + o.folder;
  for (std::size_t i = 1; i < o.folders.size(); ++i) s += "+" + o.folders[i];
  return s;
}

TEST(OptionsTest, WordsGiveOptionsOrOneLineErrors) {
  const std::vector<Case> cases = {
      {{}, true, "----- ."},
      {{"dir"}, true, "----- dir"},
      {{"-n", "-v", "dir"}, true, "nv--- dir"},
      {{"-nv"}, true, "nv--- ."},
      {{"--dry-run", "--verbose"}, true, "nv--- ."},
      {{"--undo", "dir"}, true, "--u-- dir"},
      {{"--dry"}, true, "n---- ."},  // an unambiguous abbreviation
      {{"-h", "x", "y"}, true, "---h- ."},  // help wins over what follows
      {{"--version"}, true, "----V ."},
      {{"--", "-n"}, true, "----- -n"},
      {{"-x"}, false, "invalid option -- 'x'"},
      {{"-nx"}, false, "invalid option -- 'x'"},
      {{"--bogus"}, false, "unrecognized option '--bogus'"},
      {{"--verbose=yes"}, false, "option '--verbose' doesn't allow an argument"},
      {{"a", "b"}, true, "----- a+b"},  // several folders, in the order given
      {{"a", "-n"}, true, "n---- a"},  // options and operands in any order
      {{"a", "-v", "--undo", "b"}, true, "-vu-- a+b"},
      {{"-n", "--", "-v"}, true, "n---- -v"},  // "--" ends the options
      {{"a", "--", "-n", "b"}, true, "----- a+-n+b"},
      {{"--undo", "-n"}, false, "--undo and --dry-run cannot be used together"},
      {{"--json", "--check", "a"}, true, "----- jc- a"},
      {{"--answer=retry", "-n"}, true, "n---- --r ."},
      {{"--answer", "default"}, true, "----- --d ."},
      {{"--ans=quit", "--answer=default"}, true, "----- --d ."},  // the last one counts
      {{"--answer=maybe"}, false, "invalid argument 'maybe' for '--answer' (quit, default or retry)"},
      {{"--answer="}, false, "invalid argument '' for '--answer' (quit, default or retry)"},
      {{"--answer"}, false, "option '--answer' requires an argument"},
      {{"--json=yes"}, false, "option '--json' doesn't allow an argument"},
      {{"--undo", "--json"}, false, "--undo and --json cannot be used together"},
      {{"--check", "--undo"}, false, "--undo and --check cannot be used together"},
  };
  for (const Case& c : cases) {
    testing::CommandWords command("confmerge", c.args);
    Options options;
    std::string error;
    const bool ok = parse_options(command.argc(), command.argv(), &options, &error);
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    ASSERT_EQ(ok, c.ok) << args << error;
    EXPECT_EQ(ok ? summary(options) : error, c.expect) << args;
  }
}

TEST(OptionsTest, UsageNamesTheOptionsTheStateFolderAndTheManual) {
  const std::string usage = usage_text();
  EXPECT_EQ(usage.rfind("Usage: confmerge [OPTION]... [FOLDER]...\n", 0), 0u);
  for (const char* part : {"--dry-run", "--verbose", "--undo", "--json", "--check", "--answer=",
                           "--help", "--version",
                           "$XDG_STATE_HOME/confmerge", "~/.local/state/confmerge"})
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  const std::string last = "man confmerge\n";
  EXPECT_EQ(usage.substr(usage.size() - last.size()), last);
  EXPECT_EQ(usage_error_text("extra operand 'b'"),
            "confmerge: extra operand 'b'\nTry 'confmerge --help'.\n");
}

}  // namespace
}  // namespace confmerge
