// CONF_SETTINGS: the setting rules and how they code commented-out lines.
//
// Each rule names one setting of CONFIG.TXT: its line code and the text a
// switched-off line of it begins with once its blanks are removed and it is
// upper-cased ("REM", the key, "="). A rule codes at most one line, and only
// while no line of the table carries its code yet, so an active setting line
// always wins over commented-out copies of it. The rules are applied strictly
// in table order: a later rule sees the codes the earlier ones gave.
#include "merge/setting_rules.h"

#include <cstdint>
#include <string>
#include <utility>

#include "engine/compare.h"
#include "engine/line_table.h"
#include "engine/table_ops.h"
#include "engine/work_areas.h"

namespace confmerge {

const std::array<SettingRule, 73> kSettingRules{{
    {"AUHI", "REMAUHIDEMS="},  //  1
    {"AUTO", "REMAUTOEXEC="},  //  2
    {"BLIN", "REMBLINKC="},    //  3
    {"BLRA", "REMBLRATE="},    //  4
    {"BOIT", "REMBOITFONT="},  //  5
    {"BOLD", "REMBOLDFONT="},  //  6
    {"CLIC", "REMCLICKMOD="},  //  7
    {"COLO", "REMCOLORS="},    //  8
    {"COLS", "REMCOLS="},      //  9
    {"COM1", "REMCOM1="},      // 10
    {"COM2", "REMCOM2="},      // 11
    {"COM3", "REMCOM3="},      // 12
    {"COM4", "REMCOM4="},      // 13
    {"COM5", "REMCOM5="},      // 14
    {"COM6", "REMCOM6="},      // 15
    {"COM7", "REMCOM7="},      // 16
    {"COM8", "REMCOM8="},      // 17
    {"COM9", "REMCOM9="},      // 18
    {"CONF", "REMCONFWARN="},  // 19
    {"COPY", "REMCOPYOPEN="},  // 20
    {"DOSV", "REMDOSVER="},    // 21
    {"EURO", "REMEURO="},      // 22
    {"EVEN", "REMEVENSIZE="},  // 23
    {"FILT", "REMFILTER83="},  // 24
    {"FONT", "REMFONT="},      // 25
    {"FRAM", "REMFRAME="},     // 26
    {"GOTO", "REMGOTOCMD="},   // 27
    {"ICON", "REMICON="},      // 28
    {"ITAL", "REMITALFONT="},  // 29
    {"KEYD", "REMKEYDELAY="},  // 30
    {"KEYI", "REMKEYINTER="},  // 31
    {"KEYM", "REMKEYMODE="},   // 32
    {"LFN=", "REMLFN="},       // 33
    {"LINS", "REMLINS="},      // 34
    {"LOW=", "REMLOW="},       // 35
    {"LPT1", "REMLPT1="},      // 36
    {"LPT2", "REMLPT2="},      // 37
    {"LPT3", "REMLPT3="},      // 38
    {"LPT4", "REMLPT4="},      // 39
    {"LPT5", "REMLPT5="},      // 40
    {"LPT6", "REMLPT6="},      // 41
    {"LPT7", "REMLPT7="},      // 42
    {"LPT8", "REMLPT8="},      // 43
    {"LPT9", "REMLPT9="},      // 44
    {"MOUS", "REMMOUSE="},     // 45
    {"PADD", "REMPADDING="},   // 46
    {"SCAL", "REMSCALE="},     // 47
    {"SCRC", "REMSCRCHG="},    // 48
    {"SCRE", "REMSCREEN="},    // 49
    {"SHEL", "REMSHEL4DOS="},  // 50
    {"SHOR", "REMSHORTCUT="},  // 51
    {"SHOW", "REMSHOWITAL="},  // 52
    {"SMAL", "REMSMALLCLR="},  // 53
    {"SPAC", "REMSPACELOW="},  // 54
    {"SPEA", "REMSPEAKER="},   // 55
    {"STRI", "REMSTRIKOUT="},  // 56
    {"SUBP", "REMSUBPSCR="},   // 57
    {"SYNC", "REMSYNCTIME="},  // 58
    {"SYSI", "REMSYSICONS="},  // 59 (before SYSCLOSE: the order is part of the rules)
    {"SYSC", "REMSYSCLOSE="},  // 60
    {"TEMP", "REMTEMPDIR="},   // 61
    {"TIME", "REMTIMEOUT="},   // 62
    {"TITL", "REMTITLE="},     // 63
    {"TOPW", "REMTOPWIN="},    // 64
    {"TRAN", "REMTRANSWIN="},  // 65
    {"USED", "REMUSEDRVS="},   // 66
    {"VGAF", "REMVGAFIXMS="},  // 67
    {"WHEE", "REMWHEELMOD="},  // 68
    {"WIND", "REMWINDOW="},    // 69
    {"WINK", "REMWINKEY="},    // 70
    {"WINR", "REMWINRUN="},    // 71
    {"WP=X", "REMWP="},        // 72
    {"XMEM", "REMXMEM="},      // 73
}};

namespace {

constexpr std::size_t kRuleCount = kSettingRules.size();
constexpr int kClearRemPass = static_cast<int>(kRuleCount) + 1;  // 74
constexpr int kClearHashPass = kClearRemPass + 1;                // 75

// A rule's code is normally the beginning of its key and "=", and the line
// it finds then gets its own characters 5 to 8 as written ("rem cols = 80"
// gives "cols"). A rule whose code is no such beginning ("WP=X" for the key
// "WP") gives the line that fixed code instead.
bool code_from_line(const SettingRule& rule) {
  std::string_view key_and_equals = rule.prefix.substr(3);  // after "REM"
  return key_and_equals.starts_with(rule.code);
}

// The rules looked up by code and by prefix, each in a hash table.
class RuleIndex {
 public:
  static const RuleIndex& instance() {
    static const RuleIndex index;
    return index;
  }

  // The rule whose code a line code begins with, or -1.
  int by_code(std::string_view line_code) const {
    if (line_code.size() < 4) return -1;
    // Every line's code is looked up: as one number, not as text.
    return probe(codes_, packed(line_code.data()), [](int) { return true; });
  }

  // The rule whose text search a line meets, or -1. A line meets a rule's
  // search when, blanks removed and upper-cased, it begins with the rule's
  // prefix: "REM", the key and "=". Keys hold no "=", so the first "=" after
  // "REM" ends the only prefix the line can begin with.
  int by_text(std::string_view line) const {
    // Most lines are no comment: they are told at their first letters.
    if (!blank_free_upper_begins_with(line, "REM")) return -1;
    char start[kLongestPrefix];
    const std::size_t n = blank_free_upper_left(line, start, kLongestPrefix);
    const std::string_view head(start, n);
    if (!head.starts_with("REM")) return -1;
    const std::size_t equals = head.find('=', 3);
    if (equals == std::string_view::npos) return -1;
    const std::string_view prefix = head.substr(0, equals + 1);
    return probe(prefixes_, hashed(prefix), [&](int rule) {
      return kSettingRules[static_cast<std::size_t>(rule)].prefix == prefix;
    });
  }

 private:
  static constexpr std::size_t kLongestPrefix = 12;  // "REMAUHIDEMS="
  // Open addressing in a table three and a half times the rules: a lookup
  // mostly takes one probe, where a search of a sorted list took seven
  // branches that no processor can predict.
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    std::uint32_t key = 0;
    int rule = -1;  // -1: an empty slot
  };
  using Table = std::array<Slot, kSlots>;

  // Four bytes as one number.
  static std::uint32_t packed(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
  }
  // A prefix as one number (FNV-1a); its slot holds the prefix's rule, whose
  // prefix is compared as well.
  static std::uint32_t hashed(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }
  static std::size_t slot_of(std::uint32_t key) {
    return static_cast<std::size_t>((key * 2654435769u) >> 24);  // 8 bits
  }
  // The rule under `key` that `is_it` accepts, or -1.
  template <class Accept>
  static int probe(const Table& table, std::uint32_t key, Accept is_it) {
    for (std::size_t s = slot_of(key);; s = (s + 1) % kSlots) {
      if (table[s].rule < 0) return -1;
      if (table[s].key == key && is_it(table[s].rule)) return table[s].rule;
    }
  }
  static void insert(Table& table, std::uint32_t key, int rule) {
    std::size_t s = slot_of(key);
    while (table[s].rule >= 0) s = (s + 1) % kSlots;
    table[s] = {key, rule};
  }

  RuleIndex() {
    for (std::size_t k = 0; k < kRuleCount; ++k) {
      insert(codes_, packed(kSettingRules[k].code.data()), static_cast<int>(k));
      insert(prefixes_, hashed(kSettingRules[k].prefix), static_cast<int>(k));
    }
  }

  Table codes_{};
  Table prefixes_{};
};

}  // namespace

const SettingRule* switched_off_rule(std::string_view line) {
  const int k = RuleIndex::instance().by_text(line);
  return k < 0 ? nullptr : &kSettingRules[static_cast<std::size_t>(k)];
}

// The rules' effect is that of applying them one by one, each searching the
// table twice (is its code present? which is its first switched-off line?),
// but the table is walked once: the walk counts the lines that carry each
// rule's code and notes each rule's first candidate line (no line meets two
// rules' text searches). The rules are then applied in order against those
// counts, which follow every code a rule gives, so a rule's code test sees
// the codes of the rules before it.
void CONF_SETTINGS(Engine& db) {
  Frame frame(db.calls(), "CONF_SETTINGS");
  const RuleIndex& rules = RuleIndex::instance();

  // The walk, where rule 1's code test would make it.
  frame.step(1);
  std::array<std::uint32_t, kRuleCount> carrying{};  // lines with the rule's code
  std::array<std::uint32_t, kRuleCount> candidate{};  // record number, 0 for none
  GO_TOP(db);
  LOCATE_FOR(db, [&] {
    if (const int k = rules.by_code(text(db, ALKU)); k >= 0) ++carrying[k];
    // The first switched-off line of the setting outside a marked block.
    const int k = rules.by_text(trimmed(db, RIVI));
    if (k >= 0 && candidate[k] == 0 && !logical(db, LOH_KOMM)) candidate[k] = record_number(db);
    return false;  // every line is looked at
  });

  for (std::size_t k = 0; k < kRuleCount; ++k) {
    frame.step(static_cast<int>(k) + 1);
    // A line already carries the code: an active setting, or a line an
    // earlier rule coded. Or no line is switched off for this setting.
    if (carrying[k] > 0 || candidate[k] == 0) continue;

    go_to_record(db, candidate[k]);
    if (const int was = rules.by_code(text(db, ALKU)); was >= 0) --carrying[was];
    const SettingRule& rule = kSettingRules[k];
    if (code_from_line(rule)) {
      std::string as_written(left(from(text(db, RIVI), 5), 4));
      store(db, ALKU, as_written);
    } else {
      store(db, ALKU, rule.code);
    }
    if (const int now = rules.by_code(text(db, ALKU)); now >= 0) ++carrying[now];
  }

  // Every other comment keeps no code: nothing may pair on "REM..." or "#...".
  frame.step(kClearRemPass);
  EVAL_FOR(
      db, [&] { store(db, ALKU, ""); }, [&] { return upper_begins_with(text(db, ALKU), "REM"); });
  frame.step(kClearHashPass);
  EVAL_FOR(
      db, [&] { store(db, ALKU, ""); }, [&] { return loose_eq(text(db, ALKU), "#"); });
}

}  // namespace confmerge
