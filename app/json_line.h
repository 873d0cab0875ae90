// JSON Lines on standard output: one object per line, written a piece at a
// time, so that an object holding a long diff is never held whole.
//
// The values are made and escaped by nlohmann::json (small objects as
// ordered_json, so that keys keep the order they were put in); this file
// only joins them with the brackets, commas and keys of the enclosing
// object. Text from the user's files is written by `text`: a JSON string
// holds UTF-8 only, so the value is the text's display form (each byte that
// is not part of a valid character as U+FFFD), and when that differs from
// the bytes, the exact bytes follow in base64 under the same key with
// "_base64" added ("text" and "text_base64"), so that a program always gets
// the real bytes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/byte_ranges.h"
#include "app/unified_diff.h"

namespace confmerge {

using Json = nlohmann::ordered_json;

// Puts the text `bytes` under `key` of `object`, as JsonLine::text writes
// it.
void put_text(Json& object, std::string_view key, std::string_view bytes);

class JsonLine {
 public:
  // Writes to `out`, which the caller flushes.
  explicit JsonLine(DiffOutput& out);

  // Each opens a value: under `key` in an object, or as the next element of
  // an array (key empty).
  void begin_object(std::string_view key = {});
  void begin_array(std::string_view key = {});
  void field(std::string_view key, const Json& value);
  void element(const Json& value) { field({}, value); }
  // The text `bytes` under `key`, with `key`_base64 when it is not UTF-8.
  void text(std::string_view key, std::string_view bytes);
  // The same for bytes [offset, offset + n) of a file, read a piece at a
  // time. False when they cannot be read (from.error() tells why); the
  // value is then cut short.
  bool text(std::string_view key, ByteRanges& from, std::uint64_t offset, std::uint64_t n);

  void end_object() { close('}'); }
  void end_array() { close(']'); }
  // Ends the top object's line.
  void end_line();

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  // The comma before a value and its key.
  void open_value(std::string_view key);
  void close(char bracket);
  // The display form of pieces of text, escaped for a JSON string.
  void put_escaped(std::string_view display);

  DiffOutput& out_;
  std::vector<bool> first_;  // per open object or array: nothing in it yet
};

}  // namespace confmerge
