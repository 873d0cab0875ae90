/*
 * Turns a Record into the lines of text kept in the state folder, and such text back into a
 * Record. record_text and parse_record are the two directions and must agree word for word;
 * before_text and parse_before do the same for the lines about an output as it was found. Reading
 * is strict: a complete line of unknown form or with a bad value makes the whole record damaged,
 * while an unfinished last line is dropped. Paths and link targets go through escape_word, since
 * blanks separate words.
 */
#include "app/state_record.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "app/state_paths.h"

namespace confmerge {

namespace {

constexpr std::array<std::string_view, 2> kReadInputs = {"CONFIG.BAK", "AUTOEXEC.BAK"};

// Compares exactly, case included: a record names files only in the spelling of the arrays.
bool one_of(std::string_view name, const auto& names) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

// Blanks are not merged: two in a row give an empty word between them, which the word counts in
// parse_record then catch. An empty line gives one empty word, so the result has at least one
// element and w[0] can be read.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t blank = line.find(' ', start);
    words.push_back(line.substr(start, blank == std::string_view::npos ? blank : blank - start));
    if (blank == std::string_view::npos) return words;
    start = blank + 1;
  }
}

// Takes the word only when it is a number to its last character. Eighteen decimal digits fit a
// long long; in base 16 that many may not, and from_chars then reports the overflow through ec. It
// does accept a minus sign, hence the test for negative values. *out may have been changed even
// when the result is false.
bool number(std::string_view word, long long* out, int base = 10) {
  if (word.empty() || word.size() > 18) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *out, base);
  return ec == std::errc() && end == word.data() + word.size() && *out >= 0;
}

// A file of the state folder, named in a record: a plain name of it, never
// a path that leads elsewhere.
bool state_file_name(std::string_view word) {
  if (word.empty() || word == "." || word == "..") return false;
  for (char c : word) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The mask leaves four octal digits at most, so the text fits its buffer; 0644 comes out as
// "0644", which parse_before reads back in base 8.
std::string mode_text(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// The number of words depends on the kind: three for absent and other, four for unseen, seven for
// file and link. parse_before tells a malformed line by these counts, so a word added here has to
// be added there too.
std::string before_text(std::string_view name, const OutputBefore& b) {
  std::string line = "before " + std::string(name);
  const std::string digest = b.digest ? b.digest->text() : "-";
  const std::string copy = b.copy.empty() ? "-" : b.copy;
  const std::string ours = b.ours ? " ours" : " new";
  switch (b.kind) {
    case OutputBefore::Kind::Absent:
      return line + " absent\n";
    case OutputBefore::Kind::Other:
      return line + " other\n";
    case OutputBefore::Kind::Unseen:
      return line + " unseen " + digest + "\n";
    case OutputBefore::Kind::File:
      return line + " file " + mode_text(b.mode) + " " + digest + " " + copy + ours + "\n";
    case OutputBefore::Kind::Link:
      return line + " link " + escape_word(b.link) + " " + digest + " " + copy + ours + "\n";
  }
  return line + "\n";
}

// One "before" line's words after the output's name.
bool parse_before(const std::vector<std::string_view>& w, OutputBefore* b) {
  // The caller has checked that there are at least three words: "before", the output's name and
  // the kind.
  const std::string_view kind = w[2];
  if (kind == "unseen" && w.size() == 4) {
    b->kind = OutputBefore::Kind::Unseen;
    if (w[3] == "-") return true;
    b->digest = Digest::parse(w[3]);
    return b->digest.has_value();
  }
  if (kind == "absent" || kind == "other") {
    b->kind = kind == "absent" ? OutputBefore::Kind::Absent : OutputBefore::Kind::Other;
    return w.size() == 3;
  }
  // From here only file and link are left, both with seven words: the mode or the target in w[3],
  // the digest in w[4], the copy in w[5] and ours or new in w[6]. An unseen line with the wrong
  // number of words is refused here or at the link test.
  if (w.size() != 7 || (w[6] != "ours" && w[6] != "new")) return false;
  b->ours = w[6] == "ours";
  if (kind == "file") {
    long long mode = 0;
    if (!number(w[3], &mode, 8) || mode > 07777) return false;
    b->kind = OutputBefore::Kind::File;
    b->mode = static_cast<unsigned>(mode);
    b->digest = Digest::parse(w[4]);
    b->copy = std::string(w[5]);
    // A plain file's bytes are always kept.
    return b->digest && state_file_name(b->copy);
  }
  if (kind != "link" || !unescape_word(w[3], &b->link)) return false;
  b->kind = OutputBefore::Kind::Link;
  if (w[4] == "-" && w[5] == "-") return true;  // it led nowhere
  b->digest = Digest::parse(w[4]);
  b->copy = std::string(w[5]);
  return b->digest && state_file_name(b->copy);
}

}  // namespace

// Writes each blank, control byte and '%' as '%' and two hexadecimal digits: "a b%" becomes
// "a%20b%25". The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 names, pass
// through unchanged instead of comparing as negative.
std::string escape_word(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out.empty() ? "%00" : out;  // never an empty word
}

bool unescape_word(std::string_view word, std::string* out) {
  out->clear();
  // The form escape_word gives an empty text, so it reads back as one.
  if (word == "%00") return true;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    // escape_word would have escaped such a byte, so a raw one means the word was not written by
    // it.
    if (c <= 0x20 || c == 0x7F) return false;
    if (c != '%') {
      *out += static_cast<char>(c);
      continue;
    }
    long long v = 0;
    // Both digits must lie within the word: "%2" at its end is refused. With "%20" at i = 0, v
    // becomes 32, and i moves on by 2 here and by 1 in the loop.
    if (i + 2 >= word.size() || !number(word.substr(i + 1, 2), &v, 16)) return false;
    *out += static_cast<char>(v);
    i += 2;
  }
  return !out->empty();
}

// Writes the wrote and closing lines too when the record already holds them, in the same form as
// the lines added one at a time, so a record that was read can be written out whole.
std::string record_text(const Record& r) {
  std::string text(kRecordMagic);
  text += "\ngeneration " + std::to_string(r.generation) + "\nprogram " + r.program + "\nfolder " +
          escape_word(r.folder) + "\noptions";
  // A bare "options" line would be a single word, which parse_record refuses; "-" stands for no
  // options.
  if (r.options.empty()) text += " -";
  for (const std::string& o : r.options) text += " " + o;
  text += "\nundo " + std::to_string(r.undo) + "\n";
  for (const auto& [name, in] : r.read) {
    text += "read " + name + " ";
    text += in.kind == InputRead::Kind::Read     ? in.digest.text()
            : in.kind == InputRead::Kind::Absent ? std::string("absent")
                                                 : std::string("unknown");
    text += "\n";
  }
  for (const auto& [name, copy] : r.setup)
    text += "setup " + name + " " + copy.file + " " + copy.digest.text() + "\n";
  for (const auto& [name, b] : r.before) text += before_text(name, b);
  for (const auto& [name, d] : r.wrote) text += wrote_line(name, d);
  if (r.incomplete) text += kIncompleteLine;
  if (r.done) text += kDoneLine;
  if (r.undone) text += kUndoneLine;
  return text;
}

std::string wrote_line(std::string_view output, const Digest& digest) {
  return "wrote " + std::string(output) + " " + digest.text() + "\n";
}

// Fills *out as it goes, so after a false result it may hold part of a record and is not to be
// used. A repeated line for the same output or input replaces the earlier one, while repeated
// options lines add up.
bool parse_record(std::string_view text, Record* out, std::string* why) {
  *out = Record{};
  // A last line without its end was being added when the run stopped.
  const std::size_t end = text.rfind('\n');
  // Cuts after the last line end, so the search for '\n' in the loop succeeds for every line. Text
  // with no line end at all becomes empty and is reported as such below.
  text = end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
  bool has_generation = false, has_program = false, has_folder = false;
  int line_number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t stop = text.find('\n', start);
    const std::string_view line = text.substr(start, stop - start);
    start = stop + 1;
    ++line_number;
    auto damaged = [&](std::string_view how) {
      *why = "line " + std::to_string(line_number) + ": " + std::string(how);
      return false;
    };
    if (line_number == 1) {
      if (line != kRecordMagic) return damaged("not a record of this program's state");
      continue;
    }
    const std::vector<std::string_view> w = words_of(line);
    const std::string_view key = w[0];
    if (key == "generation" && w.size() == 2) {
      if (!number(w[1], &out->generation) || out->generation == 0)
        return damaged("no generation number");
      has_generation = true;
    } else if (key == "program" && w.size() == 2 && !w[1].empty()) {
      out->program = std::string(w[1]);
      has_program = true;
    } else if (key == "folder" && w.size() == 2) {
      if (!unescape_word(w[1], &out->folder) || out->folder.front() != '/')
        return damaged("no folder");
      has_folder = true;
    } else if (key == "options" && w.size() >= 2) {
      // "-" counts as no options only when it stands alone; next to other words it is damage, as
      // is the empty word that a double blank leaves.
      if (!(w.size() == 2 && w[1] == "-"))
        for (std::size_t i = 1; i < w.size(); ++i) {
          if (w[i].empty() || w[i] == "-") return damaged("an empty option");
          out->options.emplace_back(w[i]);
        }
    } else if (key == "undo" && w.size() == 2) {
      // Unlike a record's own generation, 0 is allowed here: it says there is nothing to put back.
      if (!number(w[1], &out->undo)) return damaged("no generation number");
    } else if (key == "read" && w.size() == 3 && one_of(w[1], kReadInputs)) {
      InputRead in;
      if (w[2] == "absent") {
        in.kind = InputRead::Kind::Absent;
      } else if (w[2] == "unknown") {
        in.kind = InputRead::Kind::Unknown;
      } else if (auto d = Digest::parse(w[2])) {
        in.kind = InputRead::Kind::Read;
        in.digest = *d;
      } else {
        return damaged("no digest");
      }
      out->read[std::string(w[1])] = in;
    } else if (key == "setup" && w.size() == 4 && one_of(w[1], kSetupFiles)) {
      const std::optional<Digest> d = Digest::parse(w[3]);
      if (!d || !state_file_name(w[2])) return damaged("no kept file and digest");
      out->setup[std::string(w[1])] = SetupCopy{std::string(w[2]), *d};
    } else if (key == "before" && w.size() >= 3 && one_of(w[1], kOutputs)) {
      OutputBefore b;
      if (!parse_before(w, &b)) return damaged("not an output as it was");
      out->before[std::string(w[1])] = b;
    } else if (key == "wrote" && w.size() == 3 && one_of(w[1], kOutputs)) {
      const std::optional<Digest> d = Digest::parse(w[2]);
      if (!d) return damaged("no digest");
      out->wrote[std::string(w[1])] = *d;
    } else if (line == "done") {
      out->done = true;
    } else if (line == "incomplete") {
      out->incomplete = true;
    } else if (line == "undone") {
      out->undone = true;
    } else {
      return damaged("not a line of a record");
    }
  }
  if (line_number == 0) {
    *why = "empty";
    return false;
  }
  if (!has_generation || !has_program || !has_folder) {
    *why = "incomplete: no generation, program or folder";
    return false;
  }
  // Every output must have its before line, even one that was absent, since a missing line would
  // leave unknown what the run found there. Missing options, undo, read, setup and wrote lines are
  // accepted and leave the defaults of Record.
  for (std::string_view output : kOutputs)
    if (out->before.count(output) == 0) {
      *why = "incomplete: " + std::string(output) + " as it was is missing";
      return false;
    }
  return true;
}

}  // namespace confmerge
