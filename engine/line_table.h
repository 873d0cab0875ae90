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

namespace field_slots {
inline FieldSlot rivi, alku, numero, loh_komm, field_name, field_type, field_len, field_dec;
}  // namespace field_slots

inline constexpr FieldName RIVI{"RIVI", &field_slots::rivi};
inline constexpr FieldName ALKU{"ALKU", &field_slots::alku};
inline constexpr FieldName NUMERO{"NUMERO", &field_slots::numero};
inline constexpr FieldName LOH_KOMM{"LOH_KOMM", &field_slots::loh_komm};

// The structure table's own fields.
inline constexpr FieldName FIELD_NAME{"FIELD_NAME", &field_slots::field_name};
inline constexpr FieldName FIELD_TYPE{"FIELD_TYPE", &field_slots::field_type};
inline constexpr FieldName FIELD_LEN{"FIELD_LEN", &field_slots::field_len};
inline constexpr FieldName FIELD_DEC{"FIELD_DEC", &field_slots::field_dec};

}  // namespace confmerge
