// Which lines of a configuration belong to a marked block.
//
// A marked block runs from a line that contains "#[" through the next line
// that contains "]#", or to the end when none follows; the opening line
// alone when it holds both. Blocks do not nest: a "#[" inside a block is a
// line of the block, and its closing line opens no new block. Every other
// line that contains "]#" counts as a block line too. The merge drops the
// old file's block lines and passes the new file's through uncoded; the
// report of -v names the old ones. Both feed the lines in file order, each
// as the line table holds it (its first 999 bytes).
#pragma once

#include <string_view>

#include "engine/compare.h"

namespace confmerge {

class MarkedBlocks {
 public:
  // Whether `line`, the next line of the file, is a block line.
  bool take(std::string_view line) {
    if (open_) {
      open_ = !occurs_in("]#", line);
      return true;
    }
    if (occurs_in("#[", line)) {
      open_ = !occurs_in("]#", line);
      return true;
    }
    return occurs_in("]#", line);
  }

 private:
  bool open_ = false;  // a block is open: the next line belongs to it
};

}  // namespace confmerge
