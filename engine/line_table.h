// The line table: a text file held one line per record.
//
//   RIVI      C 999  the text line
//   ALKU      C 4    the line code
//   NUMERO    N 4    the line number
//   LOH_KOMM  L 1    inside a marked block
//
// Record length 1009 (deletion mark included), header length 162.
#pragma once

#include "engine/value.h"

namespace confmerge {

inline constexpr FieldName RIVI{"RIVI"};
inline constexpr FieldName ALKU{"ALKU"};
inline constexpr FieldName NUMERO{"NUMERO"};
inline constexpr FieldName LOH_KOMM{"LOH_KOMM"};

// The structure table's own fields.
inline constexpr FieldName FIELD_NAME{"FIELD_NAME"};
inline constexpr FieldName FIELD_TYPE{"FIELD_TYPE"};
inline constexpr FieldName FIELD_LEN{"FIELD_LEN"};
inline constexpr FieldName FIELD_DEC{"FIELD_DEC"};

}  // namespace confmerge
