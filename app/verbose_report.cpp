#include "app/verbose_report.h"

#include <cstdint>

namespace confmerge {

namespace {

constexpr std::size_t kTextStart = 1, kTextWidth = 999, kCodeStart = 1000, kCodeWidth = 4;

std::string trimmed_right(std::string_view s) {
  std::size_t end = s.find_last_not_of(" \t\r\n");
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

// What is left of a line once its comment marks ("rem", "#") and blanks
// are gone, in capitals: an old line and the same line as the merge
// rewrote it ("# X" into "rem X", "rem # X" into "## X") agree on it.
std::string core(std::string_view line) {
  std::string s;
  for (char c : line) {
    if (c == ' ' || c == '\t') continue;
    s += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::size_t at = 0;
  for (;;) {
    if (s.compare(at, 1, "#") == 0) {
      at += 1;
    } else if (s.compare(at, 3, "REM") == 0) {
      at += 3;
    } else {
      break;
    }
  }
  return s.substr(at);
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

bool comment_form(std::string_view line) {
  std::size_t at = line.find_first_not_of(" \t");
  return at != std::string_view::npos && line[at] == '#';
}

void list(std::string* out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) *out += "  " + line + "\n";
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::set<std::string> report_work_files() {
  return {"CONF_OLD.DBF", "CONF_SOR.DBF", "CONF_CON.DBF", "2OL_USE_.TMP", "4OL_EMSM.TMP"};
}

std::vector<TableLine> table_lines(const std::string& bytes) {
  std::vector<TableLine> lines;
  if (bytes.size() < 12) return lines;
  const std::size_t header = le16(bytes, 8), record = le16(bytes, 10);
  if (record < kCodeStart + kCodeWidth || header > bytes.size()) return lines;
  for (std::size_t at = header; at + record <= bytes.size(); at += record) {
    if (bytes[at] == '*') continue;
    std::string_view rec(bytes.data() + at, record);
    lines.push_back({trimmed_right(rec.substr(kTextStart, kTextWidth)),
                     trimmed_right(rec.substr(kCodeStart, kCodeWidth))});
  }
  return lines;
}

std::vector<std::string> text_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The end-of-file mark of the environment's text files is no line.
    if (!(end == bytes.size() && line == "\x1a")) lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

std::string verbose_report(const std::string& config_bak,
                           const std::map<std::string, std::string>& kept) {
  std::string out;
  auto has = [&](const char* name) { return kept.count(name) != 0; };

  if (has("CONF_OLD.DBF") && has("CONF_SOR.DBF") && has("CONF_CON.DBF")) {
    const std::vector<TableLine> old_lines = table_lines(kept.at("CONF_OLD.DBF"));
    const std::vector<TableLine> coded = table_lines(kept.at("CONF_SOR.DBF"));
    std::set<std::string> result_codes;
    for (const TableLine& line : table_lines(kept.at("CONF_CON.DBF")))
      if (!line.code.empty()) result_codes.insert(line.code);

    // The old lines by code, the last of each (the one carried over).
    std::map<std::string, std::string> by_code;
    for (const TableLine& line : coded)
      if (!comment_form(line.text)) by_code[line.code] = line.text;
    std::size_t carried = 0;
    std::vector<std::string> not_carried;
    for (const auto& [code, text] : by_code) {
      if (result_codes.count(code) != 0) {
        ++carried;
      } else {
        not_carried.push_back(text);
      }
    }

    // CONFIG.BAK's lines against the old table, in order: a line the table
    // lacks was in a marked block; a line it has without a code is a
    // comment.
    std::vector<std::string> comments, blocks;
    std::size_t j = 0;
    for (const std::string& line : text_lines(config_bak)) {
      if (j < old_lines.size() && core(line) == core(old_lines[j].text)) {
        const TableLine& kept_line = old_lines[j++];
        if (!blank(line) && (kept_line.code.empty() || comment_form(kept_line.text)))
          comments.push_back(line);
      } else if (!blank(line)) {
        blocks.push_back(line);
      }
    }

    out += "CONFIG.TXT: " + count(carried, "setting", "settings") + " carried over from CONFIG.BAK.\n";
    if (!not_carried.empty()) {
      out += "Not carried over, because the new CONFIG.TXT has no such setting:\n";
      list(&out, not_carried);
    }
    if (!comments.empty()) {
      out += "Old comments, not carried over:\n";
      list(&out, comments);
    }
    if (!blocks.empty()) {
      out += "Old marked blocks (#[ ... ]#), not carried over:\n";
      list(&out, blocks);
    }
  }

  if (has("2OL_USE_.TMP") || has("4OL_EMSM.TMP")) {
    out += "AUTOEXEC.TXT: taken from AUTOEXEC.BAK:\n";
    auto section = [&](const char* name, const char* what) {
      if (!has(name)) return;
      const std::vector<std::string> lines = text_lines(kept.at(name));
      out += "  " + std::string(what) + " (" + count(lines.size(), "line", "lines") + ")\n";
      for (const std::string& line : lines) out += "    " + line + "\n";
    };
    section("2OL_USE_.TMP", "your drive assignments");
    section("4OL_EMSM.TMP", "your keyboard layout and EMS driver");
  }
  return out;
}

}  // namespace confmerge
