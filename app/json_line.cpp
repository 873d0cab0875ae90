/*
 * Streams JSON to a DiffOutput without holding the enclosing object. Values are dumped by
 * nlohmann::json, and JsonLine adds the brackets, commas and keys between them. Its one piece of
 * state, first_, is a stack with a flag per open container: open_value reads the top flag to
 * decide on a comma, the begin calls push and close pops. Callers must pair each begin with the
 * matching end themselves.
 */
#include "app/json_line.h"

#include <algorithm>
#include <memory>

#include "app/base64.h"
#include "app/utf8.h"

namespace confmerge {

namespace {

std::string base64_key(std::string_view key) { return std::string(key) + "_base64"; }

// The escaped form of a valid UTF-8 string, between its quotes.
std::string escaped(std::string_view display) {
  // dump throws on invalid UTF-8, so the display form is required here. Its outer quotes are cut
  // off so that several pieces can be joined inside one string.
  const std::string quoted = Json(display).dump();
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

void put_text(Json& object, std::string_view key, std::string_view bytes) {
  const std::string display = utf8_display(bytes);
  object[std::string(key)] = display;
  if (display != bytes) object[base64_key(key)] = base64(bytes);
}

JsonLine::JsonLine(DiffOutput& out) : out_(out) {}

void JsonLine::open_value(std::string_view key) {
  // The top object has no container around it and so gets no comma.
  if (!first_.empty()) {
    if (!first_.back()) out_.put(",");
    first_.back() = false;
  }
  if (!key.empty()) {
    out_.put(Json(key).dump());
    out_.put(":");
  }
}

void JsonLine::begin_object(std::string_view key) {
  open_value(key);
  out_.put("{");
  // Pushed only after open_value, which must see the parent's flag to place the comma before this
  // bracket.
  first_.push_back(true);
}

void JsonLine::begin_array(std::string_view key) {
  open_value(key);
  out_.put("[");
  first_.push_back(true);
}

void JsonLine::close(char bracket) {
  out_.put(std::string_view(&bracket, 1));
  first_.pop_back();
}

void JsonLine::end_line() { out_.put("\n"); }

void JsonLine::field(std::string_view key, const Json& value) {
  open_value(key);
  out_.put(value.dump());
}

void JsonLine::put_escaped(std::string_view display) { out_.put(escaped(display)); }

void JsonLine::text(std::string_view key, std::string_view bytes) {
  Json value;
  put_text(value, "v", bytes);
  field(key, value["v"]);
  if (value.contains("v_base64")) field(base64_key(key), value["v_base64"]);
}

bool JsonLine::text(std::string_view key, ByteRanges& from, std::uint64_t offset, std::uint64_t n) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  // The display form first; the same bytes read again for the base64 form
  // when they were not all UTF-8.
  open_value(key);
  out_.put("\"");
  Utf8Display display;
  std::string piece;
  bool read = true;
  for (std::uint64_t at = 0; at < n && read && !out_.stopped();) {
    // The minimum is taken in 64 bits before narrowing, so a large n is not truncated. For n =
    // 100000 the pieces are 65536 and 34464 bytes.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n - at, kPiece));
    read = from.copy(offset + at, take, buffer.get());
    if (!read) break;
    piece.clear();
    display.add(std::string_view(buffer.get(), take), &piece);
    put_escaped(piece);
    at += take;
  }
  piece.clear();
  display.finish(&piece);
  put_escaped(piece);
  out_.put("\"");
  // The string is already closed here, so a failed read still leaves well-formed JSON, without a
  // base64 form. An output that has stopped also ends the loop early but leaves read true.
  if (!read || display.valid()) return read;

  open_value(base64_key(key));
  out_.put("\"");
  // One encoder spans all the pieces: 65536 is one more than a multiple of 3, so finishing each
  // piece separately would put padding in the middle of the value.
  Base64Encoder encoder;
  for (std::uint64_t at = 0; at < n && read && !out_.stopped();) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n - at, kPiece));
    read = from.copy(offset + at, take, buffer.get());
    if (!read) break;
    piece.clear();
    encoder.add(std::string_view(buffer.get(), take), &piece);
    out_.put(piece);
    at += take;
  }
  piece.clear();
  encoder.finish(&piece);
  out_.put(piece);
  out_.put("\"");
  return read;
}

}  // namespace confmerge
