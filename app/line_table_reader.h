// Reads a line table file that a run has written and closed, record by
// record, through the platform seam: for the report of -v, which tells
// what the merges decided from the tables they leave (their line codes and
// marks) without the engine knowing.
//
// Records are read a block at a time into one buffer, so a table of any
// size takes the same small memory, and a walk in record order costs one
// read per block. A file whose header does not give the line table's
// layout (line_table.h) is refused, as is one that cannot be read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/short_copy.h"
#include "platform/env.h"

namespace confmerge {

// One record of a line table, as views into the reader's buffer (valid
// until the reader reads again).
struct LineRecord {
  std::string_view field;  // RIVI, all its bytes: for a test its trailing blanks cannot change
  std::string_view code;   // ALKU, its four bytes as stored
  bool in_block = false;   // LOH_KOMM

  // RIVI without its trailing blanks (found when asked: most of the field
  // is blanks).
  std::string_view text() const { return field.substr(0, trimmed_length(field.data(), field.size())); }
};

class LineTableReader {
 public:
  // Opens `name` in `folder` for reading. When it cannot be opened or is no
  // line table, size() is 0 and problem() says why.
  LineTableReader(platform::Env& folder, std::string_view name);

  std::uint32_t size() const { return count_; }

  // Record `index` (from 0, below size()). False when it cannot be read;
  // problem() then says why.
  bool read(std::uint32_t index, LineRecord* record);

  // What went wrong, for the report ("cannot read 'conf_old.dbf': ..."),
  // or "" when nothing did.
  const std::string& problem() const { return problem_; }

 private:
  void fail(int error);

  std::string name_;
  std::unique_ptr<platform::File> file_;
  std::uint32_t count_ = 0;
  std::vector<char> block_;
  std::uint32_t block_first_ = 0;  // the first record in block_
  std::uint32_t block_count_ = 0;  // records in block_
  std::string problem_;
};

}  // namespace confmerge
