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
};

// The 73 setting rules, in the order they are applied.
extern const std::array<SettingRule, 73> kSettingRules;

// Works on the line table in the current work area.
void CONF_SETTINGS(Engine& db);

}  // namespace confmerge
