// Text import and export: how every text file enters or leaves the system.
//
// Input lines end at CR, LF, CR LF or LF CR (CR CR and LF LF are two ends);
// 0x1A is dropped wherever it stands. Output lines end in CR LF and every
// text file written ends with exactly one 0x1A. Bytes are never translated.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/table_ops.h"

namespace confmerge {

// Appends one record per line of the file to the current table, the line's
// bytes laid into the fields' columns (the column image: the fields side by
// side, 1008 columns for a line table). Raises the open failure (retry,
// default); false after default, with nothing appended. Reads in blocks, in
// constant memory whatever the length of a line.
bool APPEND_FROM_SDF(Engine& db, std::string_view file_name);

// Writes one line per record of the current table that meets `condition`
// (every record when it is empty): the listed fields without trailing
// blanks, CR LF; then one 0x1A. The table is left at its end. Raises the
// create failure (retry, default; false after default) and the write failure.
bool COPY_TO_DELIMITED(Engine& db, std::string_view file_name,
                       std::initializer_list<std::string_view> fields,
                       const Condition& condition = {});

// The whole file, without a final 0x1A; "" when missing, unreadable or
// empty. Reports nothing.
std::string READ_FILE(Engine& db, std::string_view file_name);

// Writes `text` and one 0x1A as the whole file; false when it fails.
// Reports nothing.
bool WRITE_FILE(Engine& db, std::string_view file_name, std::string_view text);

}  // namespace confmerge
