// Which lines of a configuration are marked-block lines, fed in file order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/marked_blocks.h"

namespace confmerge {
namespace {

struct BlocksCase {
  const char* name;
  std::vector<std::string> lines;
  std::string in_block;  // one letter per line: 'b' a block line, '.' not
};

TEST(MarkedBlocks, TellsBlockLinesInFileOrder) {
  const std::vector<BlocksCase> cases = {
      {"closed", {"COLS = 1", "#[ mine", "COLS = 2", "]#", "LINS = 3"}, ".bbb."},
      {"unclosed runs to the end", {"#[", "COLS = 2", "LINS = 3"}, "bbb"},
      {"one line holds both marks", {"#[ COLS = 1 ]#", "COLS = 2"}, "b."},
      {"the marks in the other order", {"]# x #[", "COLS = 2"}, "b."},
      {"stray closing lines", {"XMEM = 1 ]#", "COLS = 2", "]#"}, "b.b"},
      {"no nesting", {"#[", "#[", "]#", "COLS = 2", "]#"}, "bbb.b"},
      {"a closing line opens nothing", {"#[", "]# #[", "COLS = 2"}, "bb."},
      {"marks split by a blank are none", {"# [", "] #", "#", "["}, "...."},
  };
  for (const BlocksCase& c : cases) {
    MarkedBlocks blocks;
    std::string got;
    for (const std::string& line : c.lines) got += blocks.take(line) ? 'b' : '.';
    EXPECT_EQ(got, c.in_block) << c.name;
  }
}

}  // namespace
}  // namespace confmerge
