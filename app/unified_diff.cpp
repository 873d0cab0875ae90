#include "app/unified_diff.h"

#include <dtl/dtl.hpp>
#include <vector>

namespace confmerge {

namespace {

// A line as compared (`key`, without its end) and as printed (`raw`).
struct Line {
  std::string_view key;
  std::string_view raw;
  bool operator==(const Line& other) const { return key == other.key; }
};

std::vector<Line> lines_of(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    std::string_view raw = bytes.substr(at, next - at);
    std::string_view key = raw;
    if (!key.empty() && key.back() == '\n') key.remove_suffix(1);
    if (!key.empty() && key.back() == '\r') key.remove_suffix(1);
    lines.push_back({key, raw});
    at = next;
  }
  return lines;
}

// "start,count", or "start" for one line; an empty range names the line
// before it (0 for an empty file).
std::string range(long long start, long long count) {
  if (count == 0) start = start > 0 ? start - 1 : 0;
  return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

void put(std::string* out, char mark, const Line& line) {
  *out += mark;
  *out += line.raw;
  if (line.raw.empty() || line.raw.back() != '\n') *out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_diff(std::string_view from, std::string_view to, std::string_view from_label,
                         std::string_view to_label) {
  using Sequence = std::vector<Line>;
  const Sequence a = lines_of(from), b = lines_of(to);
  dtl::Diff<Line, Sequence> diff(a, b);
  diff.compose();
  diff.composeUnifiedHunks();
  const auto hunks = diff.getUniHunks();
  if (hunks.empty()) return "";

  std::string out;
  out.append("--- ").append(from_label).append("\n+++ ").append(to_label).append("\n");
  for (const auto& hunk : hunks) {
    out += "@@ -" + range(hunk.a, hunk.b) + " +" + range(hunk.c, hunk.d) + " @@\n";
    for (const auto& e : hunk.common[0]) put(&out, ' ', e.first);
    for (const auto& e : hunk.change) {
      const char mark = e.second.type == dtl::SES_ADD ? '+' : e.second.type == dtl::SES_DELETE ? '-' : ' ';
      put(&out, mark, e.first);
    }
    for (const auto& e : hunk.common[1]) put(&out, ' ', e.first);
  }
  return out;
}

}  // namespace confmerge
