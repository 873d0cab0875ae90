// Text of the user's files in JSON: the display form (each byte that is not
// part of a valid UTF-8 character as U+FFFD) and, when it differs, the
// exact bytes in base64 beside it, which must give the bytes back whatever
// they are and however they were cut into pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/base64.h"
#include "app/json_line.h"
#include "app/utf8.h"
#include "platform/mem_env.h"
#include "support/from_base64.h"

namespace confmerge {
namespace {

using testing::from_base64;

const std::string kFffd = "\xEF\xBF\xBD";

TEST(JsonTextTest, DisplayFormReplacesEachByteOfNoCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"COLS = 80\r\n", "COLS = 80\r\n"},
      {"", ""},
      {"\xC3\xA4", "\xC3\xA4"},                        // a valid character stays
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},        // and a four-byte one
      {"\xE4" "x", kFffd + "x"},                         // Latin-1 a-umlaut
      {"\xC3", kFffd},                                   // cut off by the end
      {"\xE2\x82", kFffd + kFffd},                       // each byte of a cut one
      {"\xC0\xAF", kFffd + kFffd},                       // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},           // a surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\x80" "a\xFF", kFffd + "a" + kFffd},
      {std::string("\0\x1A", 2), std::string("\0\x1A", 2)},  // control bytes are characters
  };
  for (const auto& [bytes, display] : cases) {
    EXPECT_EQ(utf8_display(bytes), display) << bytes;
    EXPECT_EQ(valid_utf8(bytes), bytes == display) << bytes;
  }
}

// Any bytes, cut anywhere: the same display form and base64 as at once.
TEST(JsonTextTest, PiecesGiveWhatTheWholeGives) {
  std::mt19937 random(24);
  const std::string alphabet = std::string("ab\r\n\x80\xBF\xC3\xA4\xE2\x82\xAC\xED\xF0\x9F\x98\xF4\xFF", 18);
  for (int round = 0; round < 500; ++round) {
    std::string bytes;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
    Utf8Display display;
    Base64Encoder encoder;
    std::string shown, encoded;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t take = std::min<std::size_t>(bytes.size() - at, random() % 5);
      display.add(std::string_view(bytes).substr(at, take), &shown);
      encoder.add(std::string_view(bytes).substr(at, take), &encoded);
      at += take;
    }
    display.finish(&shown);
    encoder.finish(&encoded);
    EXPECT_EQ(shown, utf8_display(bytes)) << ::testing::PrintToString(bytes);
    EXPECT_EQ(display.valid(), valid_utf8(bytes)) << ::testing::PrintToString(bytes);
    EXPECT_EQ(encoded, base64(bytes));
    EXPECT_EQ(from_base64(encoded), bytes);
  }
  EXPECT_EQ(base64("M"), "TQ==");
  EXPECT_EQ(base64("Ma"), "TWE=");
  EXPECT_EQ(base64("Man"), "TWFu");
}

// A line written by JsonLine (from memory, and from a file a piece at a
// time) parses as JSON, and its bytes come back from the base64 key, or
// from the text itself when there is none.
TEST(JsonTextTest, TextRoundTripsThroughAParsedLine) {
  const std::vector<std::string> texts = {
      "COLS = 80\r\n", "caf\xC3\xA9\n", "caf\xE9\r\n", std::string("a\0b\x1A", 4), "\"\\\t\x7F",
      std::string(65535, 'x') + "\xC3\xA4",  // a character across the end of a piece
      std::string(200000, 'x') + "\xE4" + std::string(70000, '\xC3'),
  };
  for (const std::string& text : texts) {
    platform::MemEnv env;
    env.put("T", text);
    int err = 0;
    auto file = env.open_shared("T", &err);
    ByteRanges ranges(*file);
    DiffOutput out(env);
    JsonLine json(out);
    json.begin_object();
    json.text("mem", text);
    json.text("file", ranges, 0, text.size());
    json.end_object();
    json.end_line();
    out.flush();

    const std::string line = env.output();
    ASSERT_EQ(line.back(), '\n');
    const Json parsed = Json::parse(line);
    for (const char* key : {"mem", "file"}) {
      const std::string shown = parsed[key];
      const std::string key64 = std::string(key) + "_base64";
      EXPECT_EQ(shown, utf8_display(text));
      EXPECT_EQ(parsed.contains(key64), !valid_utf8(text)) << key;
      EXPECT_EQ(parsed.contains(key64) ? from_base64(parsed[key64]) : shown, text) << key;
    }
  }
}

}  // namespace
}  // namespace confmerge
