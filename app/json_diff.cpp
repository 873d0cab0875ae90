/*
 * Turns the calls of a unified diff into one nested object on a JsonLine it shares with its
 * caller: begin opens the object and its hunks array, each hunk leaves a lines array open for the
 * line calls after it, and end closes what remains.
 */
#include "app/json_diff.h"

namespace confmerge {

void JsonDiff::begin(const DiffSide&, const DiffSide&) {
  json_.begin_object();
  json_.text("file", file_);
  json_.field("created", created_);
  json_.begin_array("hunks");
}

void JsonDiff::close_hunk() {
  // Nothing is open before the first hunk, or at the end of a diff without hunks; a bracket
  // written then would unbalance the line.
  if (!in_hunk_) return;
  json_.end_array();
  json_.end_object();
  in_hunk_ = false;
}

void JsonDiff::hunk(std::size_t from_start, std::size_t from_count, std::size_t to_start,
                    std::size_t to_count) {
  close_hunk();
  json_.begin_object();
  json_.field("old_start", from_start);
  json_.field("old_lines", from_count);
  json_.field("new_start", to_start);
  json_.field("new_lines", to_count);
  json_.begin_array("lines");
  in_hunk_ = true;
}

bool JsonDiff::line(char mark, ByteRanges& bytes, std::uint64_t offset, std::uint64_t n, bool) {
  json_.begin_object();
  json_.field("op", std::string(1, mark));
  const bool read = json_.text("text", bytes, offset, n);
  json_.end_object();
  return read;
}

void JsonDiff::end() {
  close_hunk();
  json_.end_array();
  json_.end_object();
}

void JsonDiff::created_empty() {
  begin({}, {});
  end();
}

}  // namespace confmerge
