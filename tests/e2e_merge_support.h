// Helpers for the end-to-end merge tests: text files built from lines, and
// a run of the built program in a scratch folder laid out from inputs.
#pragma once

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace confmerge::testing {

// The lines, each ended by CR LF, as the tool writes text.
inline std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

inline std::string read_source(const std::string& relative) {
  std::ifstream in(source_path(relative), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relative);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes each file into the folder.
inline void lay_out(const ScratchDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) dir.write(name, bytes);
}

}  // namespace confmerge::testing
