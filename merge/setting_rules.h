// CONF_SETTINGS: gives commented-out settings ("rem COLS = 80") the line
// code of their setting, then clears the code of every other comment line.
#pragma once

#include <array>
#include <string_view>

#include "engine/engine.h"

namespace confmerge {

struct SettingRule {
  std::string_view code;    // 4 bytes, the width of ALKU
  std::string_view prefix;  // "REM", the key, "=" run together

  // The setting's name ("COLS").
  std::string_view key() const { return prefix.substr(3, prefix.size() - 4); }
};

// The 73 setting rules, in the order they are applied.
extern const std::array<SettingRule, 73> kSettingRules;

// The rule whose switched-off line `line` is, the one whose text search
// finds it: the line, blanks removed and upper-cased, begins with the
// rule's prefix ("rem COLS = 80", "REM cols=1" for COLS). nullptr for any
// other line.
const SettingRule* switched_off_rule(std::string_view line);

// Works on the line table in the current work area.
void CONF_SETTINGS(Engine& db);

}  // namespace confmerge
