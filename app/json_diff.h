// The preview's diff as JSON, for --json -n: one object per output that
// would change, with the hunks a unified diff holds.
//
//   {"file": NAME, "created": false,
//    "hunks": [{"old_start": 3, "old_lines": 12, "new_start": 3, "new_lines": 15,
//               "lines": [{"op": " ", "text": "SET TEMP=C:\\TEMP\r\n"},
//                         {"op": "-", "text": ...}, {"op": "+", "text": ...}]}]}
//
// The numbers are the "@@" line's (from 1; a side without lines is named
// by the line before it). A line's text is its exact bytes with its line
// end; a last line without an end simply has none, so joining the kept and
// added texts of the hunks with the unchanged lines gives the new file
// byte for byte. An output the run creates empty has no hunks.
#pragma once

#include <string>

#include "app/json_line.h"
#include "app/unified_diff.h"

namespace confmerge {

class JsonDiff final : public HunkSink {
 public:
  JsonDiff(JsonLine& json, DiffOutput& out, std::string file, bool created)
      : json_(json), out_(out), file_(std::move(file)), created_(created) {}

  void begin(const DiffSide& from, const DiffSide& to) override;
  void hunk(std::size_t from_start, std::size_t from_count, std::size_t to_start,
            std::size_t to_count) override;
  bool line(char mark, ByteRanges& bytes, std::uint64_t offset, std::uint64_t n,
            bool unended) override;
  void end() override;
  bool stopped() const override { return out_.stopped(); }

  // The object of an output created empty: no hunks.
  void created_empty();

 private:
  void close_hunk();

  JsonLine& json_;
  DiffOutput& out_;
  std::string file_;
  bool created_;
  bool in_hunk_ = false;
};

}  // namespace confmerge
