// Names in messages are quoted as GNU tools quote them, so that a name with
// blanks, quotes, line breaks or bytes of another encoding is shown whole
// and can be pasted back into a shell.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/quote.h"

namespace confmerge {
namespace {

// Each expected form is what ls --quoting-style=shell-escape-always prints.
TEST(QuoteNameTest, QuotesAsLsShellEscapeAlwaysDoes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"('plain')"},
      {"", R"('')"},
      {"sp ace", R"('sp ace')"},
      {"it's", R"("it's")"},               // an apostrophe alone: double quotes
      {"a'", R"("a'")"},
      {"it's $HOME", R"('it'\''s $HOME')"},  // ... unless a shell would expand there
      {"a\nb", R"('a'$'\n''b')"},
      {"x\n", R"('x'$'\n')"},
      {"tab\t", R"('tab'$'\t')"},
      {"\x01x", R"(''$'\001''x')"},
      {"\xc3\xa4\xc3\xa4", "'\xc3\xa4\xc3\xa4'"},  // valid UTF-8 stays as it is
      {"\xe4\xe4", R"(''$'\344\344')"},           // bytes of another encoding do not
      {"\xed\xa0\x80", R"(''$'\355\240\200')"},   // a surrogate is no character
  };
  for (const auto& [name, expect] : cases) EXPECT_EQ(quote_name(name), expect) << name;
}

}  // namespace
}  // namespace confmerge
