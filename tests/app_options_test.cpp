// The command line's parser: which words give which options, and which are
// usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace confmerge {
namespace {

struct Case {
  std::vector<std::string> args;  // after the program's name
  bool ok;
  std::string expect;  // options as "nvuhV folder", or the error
};

std::string summary(const Options& o) {
  std::string s;
  s += o.dry_run ? 'n' : '-';
  s += o.verbose ? 'v' : '-';
  s += o.undo ? 'u' : '-';
  s += o.help ? 'h' : '-';
  s += o.version ? 'V' : '-';
  return s + " " + o.folder;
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
      {{"a", "b"}, false, "extra operand 'b'"},
      {{"a", "-n"}, true, "n---- a"},  // options and operands in any order
      {{"a", "-v", "--undo"}, true, "-vu-- a"},
      {{"-n", "--", "-v"}, true, "n---- -v"},  // "--" ends the options
      {{"a", "--", "-n"}, false, "extra operand '-n'"},
      {{"a", "b c"}, false, "extra operand 'b c'"},
      {{"a", "it's"}, false, "extra operand \"it's\""},
      {{"--undo", "-n"}, false, "--undo and --dry-run cannot be used together"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"confmerge"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Options options;
    std::string error;
    const bool ok = parse_options(static_cast<int>(words.size()), argv.data(), &options, &error);
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    ASSERT_EQ(ok, c.ok) << args << error;
    EXPECT_EQ(ok ? summary(options) : error, c.expect) << args;
  }
}

TEST(OptionsTest, UsageNamesTheOptionsTheStateFolderAndTheManual) {
  const std::string usage = usage_text();
  EXPECT_EQ(usage.rfind("Usage: confmerge [OPTION]... [FOLDER]\n", 0), 0u);
  for (const char* part : {"--dry-run", "--verbose", "--undo", "--help", "--version",
                           "$XDG_STATE_HOME/confmerge", "~/.local/state/confmerge"})
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  const std::string last = "man confmerge\n";
  EXPECT_EQ(usage.substr(usage.size() - last.size()), last);
  EXPECT_EQ(usage_error_text("extra operand 'b'"),
            "confmerge: extra operand 'b'\nTry 'confmerge --help'.\n");
}

}  // namespace
}  // namespace confmerge
