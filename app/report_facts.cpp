// Gathering the configuration facts of the report from the tables the
// merge leaves.
//
// The configuration merge leaves conf_old (CONFIG.BAK's lines outside its
// marked blocks, comments rewritten, each with the line code the merge gave
// it) and conf_new (CONFIG.TXT's lines with their codes; block lines have
// none). An old line is carried over when it is the last old line of its
// code and a new line has that code: the first new line of the code takes
// its text. Every other old line is left, and why is told from the same
// tables and the merge's rules:
//
//   coded, its code in the new file, a later old line of it   kLaterLineWins
//   coded, no new line has its code, but the new file has its
//     setting: outside a marked block / only inside one         kOtherCode / kOnlyInMarkedBlock
//   coded, and the new file has neither                         kNoSuchSetting
//   no code, a switched-off setting whose code another old
//     line has (an active one, or the rule's first line)        kOtherLineTakesPart
//   no code, written as a comment ("rem", "#")                  kComment
//   no code, begins with REM but not as a word ("REMOTE = 1")   kTakenForComment
//   no code, tabs where the code would be                       kNoCode
//   in a marked block of CONFIG.BAK (not in conf_old)            kMarkedBlock
//
// "Its setting" is the setting's name: what comes before the "=", blanks
// removed and in capitals, after a comment's "rem" or "#" ("rem LOW = 0"
// and "LOW = 32" are both of LOW).
//
// CONFIG.BAK is read again, a block at a time, split into lines as the
// import splits it (line_imager.h), and its block lines told as the merge
// tells them (marked_blocks.h); the others are conf_old's records, one to
// one and in order, which is checked line by line.
#include "app/report_facts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/failure_catalogue.h"
#include "app/line_table_reader.h"
#include "app/quote.h"
#include "engine/compare.h"
#include "engine/line_imager.h"
#include "engine/short_copy.h"
#include "merge/marked_blocks.h"
#include "merge/setting_rules.h"

namespace confmerge {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kCodeWidth = 4;
constexpr std::size_t kTextWidth = 999;  // a line's bytes the table keeps (RIVI)
constexpr std::uint32_t kNone = UINT32_MAX;

// A four-byte line code as one number. Codes from the tables are always
// four bytes, padded with blanks.
std::uint32_t packed(std::string_view code) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < kCodeWidth; ++i)
    v = (v << 8) | static_cast<unsigned char>(i < code.size() ? code[i] : ' ');
  return v;
}

// The merge's own test: a code of blanks and tabs is no code.
bool has_code(std::string_view code) { return !is_empty(code); }

std::string_view without_trailing_blanks(std::string_view s) {
  return s.substr(0, trimmed_length(s.data(), s.size()));
}

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A line written as a comment: "#" first, or "rem" as a word (any case),
// blanks allowed before either.
bool comment_form(std::string_view line) {
  const std::size_t at = line.find_first_not_of(' ');
  if (at == std::string_view::npos) return false;
  if (line[at] == '#') return true;
  return upper_begins_with(line.substr(at), "REM") &&
         (at + 3 == line.size() || !ascii_alnum(line[at + 3]));
}

// The setting a line is of ("" for none): a switched-off line's by its
// rule, else what comes before its "=", blanks removed, in capitals, after
// a comment's marks. Most lines of a file are read for it, so a line
// without "=" is passed over at once.
std::string setting_of(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return "";
  if (const SettingRule* rule = switched_off_rule(line)) return std::string(rule->key());
  const std::string s = upper(remove_blanks(line.substr(0, equals)));
  std::size_t at = 0;
  if (comment_form(line)) {
    while (at < s.size() && s[at] == '#') ++at;
    if (s.compare(at, 3, "REM") == 0) at += 3;
    while (at < s.size() && s[at] == '#') ++at;
  }
  return s.substr(at);
}

// LOW, LFN and WP: the settings whose names are shorter than a line code,
// so that a switched-off line of one and an active line get different
// codes.
bool short_setting(std::string_view name) {
  if (name.size() >= kCodeWidth) return false;
  return std::any_of(kSettingRules.begin(), kSettingRules.end(),
                     [&](const SettingRule& rule) { return rule.key() == name; });
}

// What is left of a line once its comment marks and the blanks around them
// are gone: a line of CONFIG.BAK and its record in conf_old agree on it
// (the merge rewrites "# x" as "rem x", "rem #x" as "##x", and a rewritten
// line may lose its end to the field's width).
std::string_view core(std::string_view s) {
  for (;;) {
    const std::size_t at = s.find_first_not_of(' ');
    if (at == std::string_view::npos) return {};
    s.remove_prefix(at);
    if (s.front() == '#') {
      s.remove_prefix(1);
    } else if (upper_begins_with(s, "REM")) {
      s.remove_prefix(3);
    } else {
      return s;
    }
  }
}

bool same_line(std::string_view in_file, std::string_view in_table) {
  return core(in_file).starts_with(core(in_table));
}

std::string code_text(std::string_view code) {
  return has_code(code) ? std::string(code) : std::string();
}

// --- the new configuration ----------------------------------------------

struct NewIndex {
  struct Where {
    std::uint32_t outside = kNone;  // the setting's first line outside a marked block (record)
    std::uint32_t inside = kNone;   // and inside one
  };
  std::unordered_map<std::uint32_t, std::uint32_t> first_of_code;  // code -> record
  std::unordered_map<std::string, Where> settings;

  bool build(LineTableReader& table) {
    MarkedBlocks blocks;
    LineRecord r;
    for (std::uint32_t i = 0; i < table.size(); ++i) {
      if (!table.read(i, &r)) return false;
      if (has_code(r.code)) first_of_code.try_emplace(packed(r.code), i);
      const bool in_block = blocks.take(r.field);
      std::string setting = setting_of(r.field);
      if (setting.empty()) continue;
      Where& where = settings[std::move(setting)];
      std::uint32_t& first = in_block ? where.inside : where.outside;
      if (first == kNone) first = i;
    }
    return true;
  }
};

// --- the old configuration ----------------------------------------------

struct OldIndex {
  std::unordered_map<std::uint32_t, std::uint32_t> last_of_code;  // code -> record
  // Each setting rule's first switched-off line outside a marked block
  // (the one the rule codes, when it codes one), and that line's code.
  std::array<std::uint32_t, kSettingRules.size()> first_switched_off;
  std::array<std::string, kSettingRules.size()> first_switched_off_code;

  bool build(LineTableReader& table) {
    first_switched_off.fill(kNone);
    LineRecord r;
    for (std::uint32_t i = 0; i < table.size(); ++i) {
      if (!table.read(i, &r)) return false;
      if (has_code(r.code)) last_of_code[packed(r.code)] = i;
      const SettingRule* rule = switched_off_rule(r.field);
      if (rule == nullptr || r.in_block) continue;
      const auto k = static_cast<std::size_t>(rule - kSettingRules.data());
      if (first_switched_off[k] == kNone) {
        first_switched_off[k] = i;
        first_switched_off_code[k] = code_text(r.code);
      }
    }
    return true;
  }
};

// Takes CONFIG.BAK's lines in order (as the import gives them) beside
// conf_old's records and tells each line's fate.
class OldLines {
 public:
  OldLines(LineTableReader& table, const OldIndex& old, const NewIndex& fresh, ConfigFacts& facts)
      : table_(table), old_(old), new_(fresh), facts_(facts), line_of_record_(table.size(), 0) {
    // Each record is told once, carried or left: room for all of them at
    // once, instead of growing (and moving every line told) as they come.
    facts_.left.reserve(table.size());
  }

  // The import's sink: one line, `n` of its bytes.
  void append_image(const char* bytes, std::size_t n) {
    if (!problem_.empty()) return;
    const std::uint32_t number = ++lines_;
    const std::string_view text = without_trailing_blanks({bytes, n});
    if (blocks_.take(text)) {
      if (!is_empty(text)) add_left({number, std::string(text)}, LeftReason::kMarkedBlock);
      return;
    }
    LineRecord r;
    if (next_ >= table_.size()) return changed();
    if (!table_.read(next_, &r)) {
      problem_ = table_.problem();
      return;
    }
    if (!same_line(text, r.text())) return changed();
    line_of_record_[next_] = number;
    tell(next_++, {number, std::string(text)}, r);
  }

  // After the last line: every record was met.
  bool finish() {
    if (problem_.empty() && next_ != table_.size()) changed();
    return problem_.empty();
  }
  const std::string& problem() const { return problem_; }

  // The CONFIG.BAK line of an old record.
  std::uint32_t line_of_record(std::uint32_t record) const { return line_of_record_[record]; }

  // Left lines that point at a record: of the new table (kOtherCode,
  // kOnlyInMarkedBlock) or the old one.
  std::vector<std::pair<std::uint32_t, std::size_t>> new_citations, old_citations;

 private:
  void changed() { problem_ = message::kOldFileChanged; }

  LeftLine& add_left(FileLine line, LeftReason reason, std::string_view code = {}) {
    LeftLine& left = facts_.left.emplace_back();
    left.line = std::move(line);
    left.reason = reason;
    left.code = code_text(code);
    return left;
  }
  void cite_new(std::uint32_t record) { new_citations.emplace_back(record, facts_.left.size() - 1); }
  void cite_old(std::uint32_t record) { old_citations.emplace_back(record, facts_.left.size() - 1); }

  void tell(std::uint32_t record, FileLine line, const LineRecord& r) {
    if (has_code(r.code)) return tell_coded(record, std::move(line), r);
    if (is_empty(line.text)) return;  // a blank line is nothing to tell
    if (const SettingRule* rule = switched_off_rule(r.field)) {
      const auto k = static_cast<std::size_t>(rule - kSettingRules.data());
      if (auto it = old_.last_of_code.find(packed(rule->code)); it != old_.last_of_code.end()) {
        add_left(std::move(line), LeftReason::kOtherLineTakesPart);
        return cite_old(it->second);
      }
      const std::uint32_t first = old_.first_switched_off[k];
      if (first != kNone && first != record && !old_.first_switched_off_code[k].empty()) {
        add_left(std::move(line), LeftReason::kOtherLineTakesPart);
        return cite_old(first);
      }
      add_left(std::move(line), LeftReason::kComment);
      return;
    }
    if (comment_form(line.text)) {
      add_left(std::move(line), LeftReason::kComment);
      return;
    }
    char computed[kCodeWidth];
    const std::size_t n = blank_free_upper_left(r.field, computed, kCodeWidth);
    const bool rem_name = std::string_view(computed, n).starts_with("REM");
    add_left(std::move(line), rem_name ? LeftReason::kTakenForComment : LeftReason::kNoCode);
  }

  void tell_coded(std::uint32_t record, FileLine line, const LineRecord& r) {
    const std::uint32_t code = packed(r.code);
    if (auto it = new_.first_of_code.find(code); it != new_.first_of_code.end()) {
      const std::uint32_t last = old_.last_of_code.at(code);
      if (last == record) {
        facts_.carried.push_back({std::move(line), it->second + 1, code_text(r.code)});
        return;
      }
      add_left(std::move(line), LeftReason::kLaterLineWins, r.code);
      return cite_old(last);
    }
    const std::string setting = setting_of(line.text);
    const auto where = setting.empty() ? new_.settings.end() : new_.settings.find(setting);
    if (where == new_.settings.end()) {
      add_left(std::move(line), LeftReason::kNoSuchSetting, r.code);
      return;
    }
    if (where->second.outside != kNone) {
      add_left(std::move(line), LeftReason::kOtherCode, r.code).short_name = short_setting(setting);
      return cite_new(where->second.outside);
    }
    add_left(std::move(line), LeftReason::kOnlyInMarkedBlock, r.code);
    cite_new(where->second.inside);
  }

  LineTableReader& table_;
  const OldIndex& old_;
  const NewIndex& new_;
  ConfigFacts& facts_;
  MarkedBlocks blocks_;
  std::uint32_t lines_ = 0;
  std::uint32_t next_ = 0;  // the next conf_old record
  std::vector<std::uint32_t> line_of_record_;
  std::string problem_;
};

// Feeds the file's lines, as the import splits them, to `sink`. errno value
// of a read failure, or 0; a file that cannot be opened is `open_error`.
template <class Sink>
int split_lines(platform::Env& folder, std::string_view name, Sink& sink, int* open_error) {
  *open_error = 0;
  int err = 0;
  std::unique_ptr<platform::File> file = folder.open_shared(name, &err);
  if (!file) {
    *open_error = err != 0 ? err : ENOENT;
    return 0;
  }
  LineImager<Sink> lines(sink, kTextWidth);
  const auto block = std::make_unique_for_overwrite<char[]>(kReadBlock);
  for (std::uint64_t offset = 0;;) {
    const platform::IoResult r = file->read_at(offset, block.get(), kReadBlock);
    if (r.error != 0) return r.error;
    lines.feed(block.get(), block.get() + r.bytes);
    offset += r.bytes;
    if (r.bytes < kReadBlock) break;
  }
  lines.finish();
  return 0;
}

}  // namespace

bool gather_config_facts(platform::Env& folder, ConfigFacts* facts, std::string* why) {
  *facts = {};
  LineTableReader new_table(folder, "conf_new.dbf");
  NewIndex fresh;
  if (!new_table.problem().empty() || !fresh.build(new_table)) {
    *why = new_table.problem();
    return false;
  }
  LineTableReader old_table(folder, "conf_old.dbf");
  OldIndex old;
  if (!old_table.problem().empty() || !old.build(old_table)) {
    *why = old_table.problem();
    return false;
  }

  OldLines lines(old_table, old, fresh, *facts);
  int open_error = 0;
  const int read_error = split_lines(folder, "config.bak", lines, &open_error);
  // A CONFIG.BAK the merge read as empty (missing, or held by another
  // program) is empty here too.
  const int error = read_error != 0 ? read_error : (old_table.size() > 0 ? open_error : 0);
  if (error != 0) {
    *why = format_message(message::kCannotRead, {quote_name("CONFIG.BAK"), std::strerror(error)});
    return false;
  }
  if (!lines.finish()) {
    *why = lines.problem();
    return false;
  }

  // The lines the reasons point at: of the new table, read in record order.
  std::sort(lines.new_citations.begin(), lines.new_citations.end());
  LineRecord r;
  for (const auto& [record, left] : lines.new_citations) {
    if (!new_table.read(record, &r)) {
      *why = new_table.problem();
      return false;
    }
    LeftLine& l = facts->left[left];
    l.other = {record + 1, std::string(r.text())};
    if (l.reason == LeftReason::kOtherCode) l.other_code = code_text(r.code);
  }
  // Of CONFIG.BAK: every coded old line is told, carried or left.
  std::unordered_map<std::uint32_t, const std::string*> cited;
  for (const auto& [record, left] : lines.old_citations) cited.emplace(lines.line_of_record(record), nullptr);
  for (const CarriedLine& c : facts->carried)
    if (auto it = cited.find(c.line.number); it != cited.end()) it->second = &c.line.text;
  for (const LeftLine& l : facts->left)
    if (auto it = cited.find(l.line.number); it != cited.end()) it->second = &l.line.text;
  for (const auto& [record, left] : lines.old_citations) {
    const std::uint32_t number = lines.line_of_record(record);
    const std::string* text = cited.at(number);
    facts->left[left].other = {number, text != nullptr ? *text : std::string()};
  }
  return true;
}

}  // namespace confmerge
