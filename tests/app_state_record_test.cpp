// The state's record: what is written reads back the same; a line cut
// short at the end means nothing; anything else that does not read is
// damaged, never guessed at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state_record.h"

namespace confmerge {
namespace {

// Builds a sample record whose text is the starting point of the tests that parse records. One
// test writes it, reads it back and appends lines to it. Another appends a line cut at different
// lengths, which must leave the record readable. A third alters the text one spot at a time and
// expects a refusal with a reason. The last checks the escaping that lets a name with blanks stand
// as one word in a line.
Record example() {
  Record r;
  r.generation = 3;
  r.program = "1.1.0";
  // The blank and the percent sign here, like the blank in the link target below, make the round
  // trip cover characters that need escaping.
  r.folder = "/home/ann/dos box/100%";
  r.undo = 2;
  r.read["CONFIG.BAK"] = InputRead{InputRead::Kind::Read, digest_of("old")};
  r.read["AUTOEXEC.BAK"] = InputRead{InputRead::Kind::Absent, {}};
  r.setup["CONFIG.TXT"] = SetupCopy{"g1.before.CONFIG.TXT", digest_of("setup")};
  // The three outputs differ in what they carry: a file has a mode, a digest and the name of its
  // copy, an unseen output only a digest, a link only its target.
  r.before["CONFIG.TXT"] = OutputBefore{OutputBefore::Kind::File, 0640, "", digest_of("a"),
                                        "g3.before.CONFIG.TXT",   true};
  r.before["CONFIG_C.TXT"] =
      OutputBefore{OutputBefore::Kind::Unseen, 0, "", digest_of("c"), "", false};
  r.before["AUTOEXEC.TXT"] =
      OutputBefore{OutputBefore::Kind::Link, 0, "setup/AUTO EXEC.TXT", std::nullopt, "", false};
  r.wrote["CONFIG.TXT"] = digest_of("b");
  return r;
}

std::string text_of(const Record& r) {
  std::string text = record_text(r);
  return text;
}

TEST(StateRecordTest, WhatIsWrittenReadsBack) {
  Record r = example();
  r.options = {"three-way"};
  r.done = true;
  std::string text = record_text(r);
  Record back;
  std::string why;
  ASSERT_TRUE(parse_record(text, &back, &why)) << why << "\n" << text;
  // Equal texts would not reveal a field that the writer leaves out both times, so the parsed
  // values are checked as well.
  EXPECT_EQ(record_text(back), text);
  EXPECT_EQ(back.folder, r.folder);
  EXPECT_EQ(back.before.at("AUTOEXEC.TXT").link, "setup/AUTO EXEC.TXT");
  // The mode is octal in the text too: "file 0640" must come back as 0640, which is 416 in
  // decimal.
  EXPECT_EQ(back.before.at("CONFIG.TXT").mode, 0640u);
  EXPECT_EQ(back.before.at("CONFIG_C.TXT").kind, OutputBefore::Kind::Unseen);
  EXPECT_EQ(back.before.at("CONFIG_C.TXT").digest, digest_of("c"));
  EXPECT_TRUE(back.before.at("CONFIG.TXT").ours);
  EXPECT_EQ(back.options, std::vector<std::string>{"three-way"});
  EXPECT_TRUE(back.done);
  EXPECT_FALSE(back.incomplete);
  EXPECT_FALSE(back.undone);
  // Lines added one at a time read as if written with it.
  text += wrote_line("AUTOEXEC.TXT", digest_of("c"));
  text += kIncompleteLine;
  text += kUndoneLine;
  ASSERT_TRUE(parse_record(text, &back, &why)) << why;
  EXPECT_EQ(back.wrote.at("AUTOEXEC.TXT"), digest_of("c"));
  EXPECT_TRUE(back.incomplete);
  EXPECT_TRUE(back.undone);
}

TEST(StateRecordTest, ALastLineCutShortMeansNothing) {
  const std::string text = text_of(example());
  const std::string added = wrote_line("CONFIG_C.TXT", digest_of("c"));
  // The longest cut lacks only the line's last byte, and even then the entry must not count. The
  // sample has no wrote entry for CONFIG_C.TXT, so a count of 0 shows that the tail was ignored.
  for (std::size_t cut = 0; cut < added.size(); ++cut) {
    Record back;
    std::string why;
    ASSERT_TRUE(parse_record(text + added.substr(0, cut), &back, &why)) << cut << " " << why;
    EXPECT_EQ(back.wrote.count("CONFIG_C.TXT"), 0u);
  }
  Record back;
  std::string why;
  // Zero bytes with no line feed after them are an unfinished last line too.
  ASSERT_TRUE(parse_record(text + std::string(8, '\0'), &back, &why)) << why;
}

TEST(StateRecordTest, ADamagedRecordIsSaidNotGuessed) {
  const std::string good = text_of(example());
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // If the text to replace is absent, replace throws at npos, after the check above has named
    // it. The lambda returns a copy, so the reference to its local string does not escape.
    return text.replace(at, from.size(), to);
  };
  // The added "maybe" needs its line feed: without one it would pass as a line cut short. 17777
  // has only octal digits, so its size is what gets it refused, while 06z0 fails on a digit.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"another program's file", "present 0644 CONFIG.TXT ours\n"},
      {"a newer form", with("confmerge state 2", "confmerge state 3")},
      {"no generation", with("generation 3\n", "")},
      {"generation zero", with("generation 3", "generation 0")},
      {"a mode that is no number", with("file 0640", "file 06z0")},
      {"a mode beyond the bits", with("file 0640", "file 17777")},
      {"a short digest", with(digest_of("b").text(), "41c2")},
      {"a copy outside the state folder",
       with("g3.before.CONFIG.TXT ours", "../../etc/shadow ours")},
      {"a setup file elsewhere", with("g1.before.CONFIG.TXT", "/etc/passwd")},
      {"an output missing", with("before AUTOEXEC.TXT link", "beforeX AUTOEXEC.TXT link")},
      {"an unseen output without its digest", with("unseen " + digest_of("c").text(), "unseen")},
      {"an unknown output", with("wrote CONFIG.TXT", "wrote OTHER.TXT")},
      {"an unknown line", good + "maybe\n"},
      {"two blanks", with("undo 2", "undo  2")},
      {"a relative folder", with("folder /home", "folder home")},
  };
  for (const auto& [what, text] : cases) {
    Record back;
    std::string why;
    EXPECT_FALSE(parse_record(text, &back, &why)) << what;
    EXPECT_FALSE(why.empty()) << what;
  }
}

TEST(StateRecordTest, WordsCarryBlanksPercentAndControlBytes) {
  // "%41" already looks like an escape; unless its percent sign is escaped in turn, it would read
  // back as a different text.
  for (const std::string text : {"/a b", "100%", "tab\there", "new\nline", "/plain", "%41"}) {
    const std::string word = escape_word(text);
    // Blanks part the words of a record's line, so one left inside a word would split it in two.
    EXPECT_EQ(word.find_first_of(" \t\n"), std::string::npos) << text;
    std::string back;
    ASSERT_TRUE(unescape_word(word, &back)) << word;
    EXPECT_EQ(back, text);
  }
  std::string out;
  // An escape lacking a digit, or with letters that are no hex digits, is refused rather than
  // taken literally.
  EXPECT_FALSE(unescape_word("%4", &out));
  EXPECT_FALSE(unescape_word("%zz", &out));
}

}  // namespace
}  // namespace confmerge
