// Independent checks of text as the tool reads and writes it, shared by the
// fuzz targets and the end-to-end tests: text_lines() reads a file as the
// import stores it, written_lines() checks that text is as the export
// writes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace confmerge::testing {

// The lines of a text file as the import stores them in RIVI, written back
// without trailing blanks: a line ends at CR or LF (the other one right
// after it belongs to the same end), 0x1A bytes are dropped, the first 999
// stored bytes are the text. An independent reading, kept deliberately
// simple, to check the tool's output against.
inline std::vector<std::string> text_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool any = false;  // a byte of the current line was stored
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      const char partner = c == '\r' ? '\n' : '\r';
      if (i + 1 < bytes.size() && bytes[i + 1] == partner) ++i;
      lines.push_back(line);
      line.clear();
      any = false;
    } else if (c != '\x1a') {
      if (line.size() < 999) line += c;
      any = true;
    }
  }
  if (any) lines.push_back(line);
  for (std::string& l : lines) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return lines;
}

// Splits text the tool wrote into its lines; false (with a reason) when the
// text is not lines each ending in CR LF, without trailing blanks, without
// 0x1A, and at most 999 bytes long.
inline bool written_lines(std::string_view bytes, std::vector<std::string>* lines,
                          std::string* why) {
  lines->clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1a') {
      *why = "0x1A at offset " + std::to_string(i);
      return false;
    }
    if (c == '\n') {
      *why = "LF without CR at offset " + std::to_string(i);
      return false;
    }
    if (c != '\r') continue;
    if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') {
      *why = "CR without LF at offset " + std::to_string(i);
      return false;
    }
    std::string_view line = bytes.substr(start, i - start);
    if (!line.empty() && line.back() == ' ') {
      *why = "trailing blank in line " + std::to_string(lines->size() + 1);
      return false;
    }
    if (line.size() > 999) {
      *why = "line " + std::to_string(lines->size() + 1) + " longer than 999 bytes";
      return false;
    }
    lines->emplace_back(line);
    ++i;
    start = i + 1;
  }
  if (start != bytes.size()) {
    *why = "last line does not end in CR LF";
    return false;
  }
  return true;
}

}  // namespace confmerge::testing
