// Text import and export: how every text file enters or leaves the system.
//
// Input lines end at CR, LF, CR LF or LF CR (CR CR and LF LF are two ends);
// 0x1A is dropped wherever it stands. Output lines end in CR LF and every
// text file written ends with exactly one 0x1A, so a work file without it
// was not written to its end. Bytes are never translated.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/table_ops.h"

namespace confmerge {

// Appends one record per line of the file to the current table, the line's
// bytes laid into the fields' columns (the column image: the fields side by
// side, 1008 columns for a line table). Raises the open failure and a read
// failure part way (retry, default); a retry reads the file again from its
// start, and after default the file counts as empty: false, with nothing
// appended. Reads in blocks, in constant memory whatever the length of a
// line.
bool APPEND_FROM_SDF(Engine& db, std::string_view file_name);

// Writes one line per record of the current table that meets `condition`
// (every record when it is empty): the listed fields without trailing
// blanks, CR LF; then one 0x1A. The table is left at its end. Raises the
// create failure (retry, default; false after default) and the write
// failure. A file written to its end is noted among the run's written
// files, complete when the table was.
bool COPY_TO_DELIMITED(Engine& db, std::string_view file_name,
                       std::initializer_list<std::string_view> fields,
                       const Condition& condition = {});

// A whole text file's bytes, and whether they are the complete data the run
// meant them to be. Joining texts joins both: one incomplete part makes the
// whole incomplete.
struct Text {
  std::string bytes;
  bool complete = true;
};
inline Text operator+(Text a, const Text& b) {
  a.bytes += b.bytes;
  a.complete = a.complete && b.complete;
  return a;
}

// The whole file, without a final 0x1A ("" when missing or empty). Complete
// only when this run wrote the file completely and it is still as written
// (its length, its last byte 0x1A); otherwise incomplete, without a word.
// A file the run wrote that cannot be opened or read raises the read
// failure (retry, default; default gives "", incomplete).
Text READ_FILE(Engine& db, std::string_view file_name);

// Writes `text` and one 0x1A as the whole file, and notes it among the
// run's written files, as complete as `text` is. Raises the create and the
// write failure (retry, default); a retry starts again with a new file.
// False after default.
bool WRITE_FILE(Engine& db, std::string_view file_name, const Text& text);

}  // namespace confmerge
