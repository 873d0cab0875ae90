// The manual answers every failure and message of the catalogue: its
// DIAGNOSTICS names each, with what to do, and names nothing the program no
// longer has.
//
// The page is read as a reader sees it: each ".TP" or ".TQ" tag of
// DIAGNOSTICS with the paragraph after it, fonts dropped. In a tag, what is
// set in italics stands for what the program fills in, as "{}" does in a
// message's pattern; one in quotes for a name the program quotes, and one
// followed by ", ..." for a list of names.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/failure_catalogue.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

// A tag (or several, joined by .TQ) of DIAGNOSTICS and the paragraph after it.
struct Item {
  std::string section;            // the .SS it is under
  std::vector<std::string> tags;  // as the pattern reads: italics as "{}"
  std::string text;               // tags and paragraph, as shown
  std::string body;               // the paragraph alone, as shown
  std::string body_pattern;       // the same with italics as "{}"
};

struct Page {
  std::vector<Item> items;
  std::string text;  // all of DIAGNOSTICS, as shown
};

// The words of a request line: quoted words keep their blanks.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// A line of the page with its font requests turned into \fB, \fI, \fR runs;
// "" for a request that sets no text.
std::string inline_form(const std::string& line) {
  if (line.empty() || line[0] != '.') return line;
  std::vector<std::string> words = words_of(line.substr(1));
  if (words.empty()) return "";
  const std::string request = words.front();
  words.erase(words.begin());
  auto font = [](char f, const std::string& w) { return std::string("\\f") + f + w + "\\fR"; };
  std::string out;
  if (request == "B" || request == "I") {
    for (std::size_t i = 0; i < words.size(); ++i)
      out += (i ? " " : "") + font(request[0], words[i]);
  } else if (request.size() == 2 && std::string("BIR").find(request[0]) != std::string::npos &&
             std::string("BIR").find(request[1]) != std::string::npos) {
    // Alternating fonts: the words are set without blanks between them.
    for (std::size_t i = 0; i < words.size(); ++i) out += font(request[i % 2], words[i]);
  }
  return out;
}

// Inline text as shown; with `italics_as_slots`, each italic run is "{}".
std::string shown(const std::string& text, bool italics_as_slots) {
  std::string out;
  bool italic = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string piece(1, text[i]);
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      piece.clear();  // \| and \& set nothing
      if (c == 'f' && i + 1 < text.size()) {
        const bool now_italic = text[++i] == 'I';
        if (now_italic && !italic && italics_as_slots) out += "{}";
        italic = now_italic;
      } else if (c == '(' && i + 2 < text.size()) {
        const std::string glyph = text.substr(i + 1, 2);
        i += 2;
        piece = glyph == "aq" ? "'" : glyph == "dq" || glyph == "lq" || glyph == "rq" ? "\"" : "?";
      } else if (c == '-' || c == 'e') {
        piece = c == '-' ? "-" : "\\";
      } else if (c == '~' || c == ' ') {
        piece = " ";
      }
    }
    if (!(italic && italics_as_slots)) out += piece;
  }
  return out;
}

std::string replaced(std::string text, const std::string& shape, const std::string& by) {
  for (std::size_t at = 0; (at = text.find(shape, at)) != std::string::npos; at += by.size())
    text.replace(at, shape.size(), by);
  return text;
}

std::string as_pattern(const std::string& tag) {
  return replaced(shown(tag, true), "{}, ...", "{}");
}

// Whether a tag shows `message`: its slots as the tag's italics, a name the
// program quotes itself as a quoted italic.
bool shows(const std::string& tag, const std::string& message) {
  return tag == message || replaced(tag, "'{}'", "{}") == message;
}

Page read_diagnostics(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  bool inside = false;
  Page page;
  std::string section;
  Item* item = nullptr;
  bool tag_next = false;
  while (std::getline(in, line)) {
    if (line.rfind(".SH", 0) == 0) {
      inside = line.find("DIAGNOSTICS") != std::string::npos;
      item = nullptr;
      continue;
    }
    if (!inside || line.rfind(".\\\"", 0) == 0) continue;
    if (line.rfind(".SS", 0) == 0) {
      section = shown(inline_form(".B" + line.substr(3)), false);
      item = nullptr;
      continue;
    }
    if (line == ".TP" || line == ".TQ") {
      if (line == ".TP" || item == nullptr) {
        page.items.push_back({section, {}, {}, {}, {}});
        item = &page.items.back();
      }
      tag_next = true;
      continue;
    }
    if (line == ".PP") {
      item = nullptr;
      continue;
    }
    const std::string set = inline_form(line);
    if (set.empty()) continue;
    const std::string text = shown(set, false);
    page.text += text + " ";
    if (item == nullptr) continue;
    item->text += text + " ";
    if (tag_next) {
      item->tags.push_back(as_pattern(set));
      tag_next = false;
    } else {
      item->body += text + " ";
      item->body_pattern += as_pattern(set) + " ";
    }
  }
  return page;
}

const Page& manual() {
  static const Page page = read_diagnostics(testing::source_path("man/confmerge.1"));
  return page;
}

std::string code_of(const Failure& failure) {
  return std::string(failure.subsystem) + "/" + std::to_string(failure.subcode);
}

// The failure codes ("TABLE/1001") that `text` names.
std::set<std::string> codes_in(const std::string& text) {
  static const std::regex kCode(R"(\b[A-Z]+/[0-9]+\b)");
  std::set<std::string> codes;
  for (std::sregex_iterator it(text.begin(), text.end(), kCode), end; it != end; ++it)
    codes.insert(it->str());
  return codes;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// What to do: a sentence or clause of the paragraph that tells the reader
// to act (it starts with one of these verbs), or says that nothing needs
// doing. A paragraph that only says what happened, or which choices are
// offered ("Quit and Retry are offered"), fails.
bool says_what_to_do(const std::string& body) {
  static const std::set<std::string> kActs = {
      "check", "choose", "close", "copy", "correct", "do",    "fix", "free", "give",    "keep",
      "make",  "mend",   "move",  "name", "quit",    "raise", "run", "set",  "shorten", "wait"};
  static const std::regex kClauseEnd(R"([.;:]\s+)");
  static const std::regex kOffers(R"(^Quit(,| and) (Retry|Default)\b.*)");
  if (lower(body).find("nothing needs to be done") != std::string::npos) return true;
  for (std::sregex_token_iterator it(body.begin(), body.end(), kClauseEnd, -1), end; it != end;
       ++it) {
    const std::string clause = it->str();
    const std::string verb = lower(clause.substr(0, clause.find_first_of(" ,")));
    if (kActs.count(verb) && !std::regex_match(clause, kOffers)) return true;
  }
  return false;
}

const char* const kFailureSection = "Failure reports";
const char* const kDosErrorSection = "DOS error numbers";

TEST(Catalogue, TheManualReadsAsExpected) {
  // The rest of this file means nothing if the page was not found or its
  // layout changed: DIAGNOSTICS with its failures and its other messages.
  const Page& page = manual();
  std::set<std::string> sections;
  for (const Item& item : page.items) sections.insert(item.section);
  for (const char* section : {kFailureSection, "Other messages", kDosErrorSection})
    EXPECT_TRUE(sections.count(section)) << "DIAGNOSTICS has no \"" << section << "\"";
  for (const Item& item : page.items) EXPECT_FALSE(item.tags.empty()) << item.text;
}

TEST(Catalogue, EveryFailureHasItsDescriptionWithItsCodeAndWhatToDo) {
  for (const Failure& failure : all_failures()) {
    const std::string description(description_of(failure.general_code));
    ASSERT_FALSE(description.empty()) << code_of(failure) << ": a kind without a description";
    const Item* found = nullptr;
    for (const Item& item : manual().items) {
      if (item.section != kFailureSection) continue;
      bool described = false;
      for (const std::string& tag : item.tags) described |= tag.rfind(description, 0) == 0;
      if (described && codes_in(item.text).count(code_of(failure))) found = &item;
    }
    if (found == nullptr) {
      ADD_FAILURE() << "DIAGNOSTICS has no \"" << description << "\" that names "
                    << code_of(failure);
      continue;
    }
    EXPECT_TRUE(says_what_to_do(found->body))
        << description << " (" << code_of(failure) << ") does not say what to do: " << found->body;
  }
}

TEST(Catalogue, EveryMessageHasATagWithWhatToDo) {
  for (const std::string& message : all_messages()) {
    const Item* found = nullptr;
    for (const Item& item : manual().items)
      for (const std::string& tag : item.tags)
        if (shows(tag, message)) found = &item;
    if (found == nullptr) {
      ADD_FAILURE() << "DIAGNOSTICS has no tag for \"" << message << "\"";
      continue;
    }
    EXPECT_TRUE(says_what_to_do(found->body))
        << "\"" << message << "\" does not say what to do: " << found->body;
  }
  // The usage message's second line, told with the usage errors.
  const std::string usage_error = format_message(message::kUsage, {message::kInvalidOption});
  for (const Item& item : manual().items) {
    for (const std::string& tag : item.tags) {
      if (shows(tag, usage_error)) {
        EXPECT_NE(item.body.find(message::kTryHelp), std::string::npos) << item.body;
      }
    }
  }
}

TEST(Catalogue, TheReportsUntoldPartsSayWhy) {
  for (std::string_view untold : {message::kConfigUntold, message::kAutoexecUntold}) {
    for (const Item& item : manual().items) {
      bool tagged = false;
      for (const std::string& tag : item.tags) tagged |= shows(tag, std::string(untold));
      if (!tagged) continue;
      const std::string body = replaced(item.body_pattern, "'{}'", "{}");
      for (std::string_view why : untold_reasons())
        EXPECT_NE(body.find(why), std::string::npos)
            << "\"" << untold << "\" does not tell why \"" << why << "\": " << item.body;
    }
  }
}

TEST(Catalogue, TheManualNamesNothingTheProgramDoesNotHave) {
  std::set<std::string> codes;
  for (const Failure& failure : all_failures()) codes.insert(code_of(failure));
  for (const std::string& code : codes_in(manual().text))
    EXPECT_TRUE(codes.count(code)) << code << " is in the manual, not in the catalogue";

  for (const Item& item : manual().items) {
    if (item.section == kFailureSection || item.section == kDosErrorSection) continue;
    for (const std::string& tag : item.tags) {
      bool known = false;
      for (const std::string& message : all_messages()) known |= shows(tag, message);
      EXPECT_TRUE(known) << "\"" << tag << "\" is in the manual, not in the catalogue";
    }
  }
}

TEST(Catalogue, MessagesAreFilledInOrder) {
  EXPECT_EQ(format_message(message::kStateOpenToOthers, {"0777", "'/s'"}),
            "may be written by other users (mode 0777); make it yours alone with: chmod 700 '/s'");
  // Fewer values than slots: the rest stay to be seen; more: the rest unused.
  EXPECT_EQ(format_message("{} and {}", {"a"}), "a and {}");
  EXPECT_EQ(format_message("{}", {"a", "b"}), "a");
  EXPECT_EQ(format_message("no slot", {"a"}), "no slot");
}

}  // namespace
}  // namespace confmerge
