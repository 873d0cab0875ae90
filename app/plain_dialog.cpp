// The plain failure prompt, for a console that cannot be addressed by
// position (standard input or output redirected, or a terminal without
// cursor addressing).
//
// It writes to standard error the message lines, the OS note on a line of
// its own, then " (", the choices joined by ", " and ") ", and reads keys
// until one chooses:
// - the first letter of a choice, in either case, takes that choice;
// - Esc closes the prompt without a choice (the report shows it again);
// - a key that sends a sequence (an arrow, a function key: Esc, then '['
//   or 'O', then the sequence up to its final byte) is one key press that
//   chooses nothing; on a terminal Esc counts as alone when no other byte
//   follows it at once, elsewhere when the byte after it starts no
//   sequence (that byte is then the next key);
// - any other key (Enter, a blank, a letter no choice begins with) is
//   ignored;
// - the end of input ends the run, and a signal ends it as well.
// Keys typed on a terminal before the prompt was shown are dropped: they
// were meant for something else.
// A key that closes the prompt (a choice or Esc) ends the prompt's line, so
// that what follows starts on a fresh line. At the end of input the line is
// left open: the only thing that follows is the Quit text, which starts
// with a line break of its own.
#include <cctype>
#include <memory>
#include <string>
#include <utility>

#include "app/dialog.h"

namespace confmerge {

namespace {

constexpr int kEsc = 27;
// How long a terminal may take between the bytes of one key.
constexpr int kSequenceWaitMs = 50;

class PlainDialog final : public Dialog {
 public:
  explicit PlainDialog(platform::Env& env) : env_(env) {}

  DialogResult ask(std::string_view message, std::string_view os_note,
                   const std::vector<std::string>& choices) override {
    env_.discard_typeahead();
    env_.write_error(prompt(message, os_note, choices));
    for (;;) {
      int key = next_key();
      if (key == kEsc) {
        const int after = env_.key_follows(kSequenceWaitMs) ? next_key() : kNone;
        if (after == '[' || after == 'O') {
          key = skip_sequence(after);
          if (key == kNone) continue;  // the whole key read: it chooses nothing
        } else if (after != platform::kKeyInterrupted) {
          pending_ = after;  // the next key (or the end of input) is kept
          env_.write_error("\n");
          return {DialogResult::Kind::Closed, 0};
        } else {
          key = after;
        }
      }
      if (key == platform::kKeyInterrupted) return {DialogResult::Kind::Interrupted, 0};
      if (key < 0) return {DialogResult::Kind::InputEnded, 0};
      for (std::size_t i = 0; i < choices.size(); ++i) {
        if (!choices[i].empty() && same_letter(key, choices[i].front())) {
          env_.write_error("\n");
          return {DialogResult::Kind::Chosen, i};
        }
      }
    }
  }

 private:
  static bool same_letter(int key, char first) {
    const auto k = static_cast<unsigned char>(key);
    const auto f = static_cast<unsigned char>(first);
    return std::isalpha(k) && std::tolower(k) == std::tolower(f);
  }

  static std::string prompt(std::string_view message, std::string_view os_note,
                            const std::vector<std::string>& choices) {
    std::string text;
    for (char c : message) text += c == ';' ? '\n' : c;
    if (!os_note.empty()) {
      text += '\n';
      text += os_note;
    }
    text += " (";
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (i > 0) text += ", ";
      text += choices[i];
    }
    text += ") ";
    return text;
  }

  // The key read ahead after an Esc, else the next one from the console.
  int next_key() {
    if (pending_ == kNone) return env_.read_key();
    return std::exchange(pending_, kNone);
  }

  // Passes over the rest of a sequence that began with Esc and `introducer`:
  // after "Esc O", one byte; after "Esc [", parameter and intermediate bytes
  // up to the final byte (0x40-0x7E). kNone once it is read, or what ended
  // the input first (the end, a signal).
  int skip_sequence(int introducer) {
    for (;;) {
      const int b = next_key();
      if (b < 0) return b;
      // A byte no sequence holds ends it too (it is dropped with it).
      if (introducer == 'O' || b < 0x20 || b > 0x3F) return kNone;
    }
  }

  static constexpr int kNone = -100;
  platform::Env& env_;
  int pending_ = kNone;
};

}  // namespace

std::unique_ptr<Dialog> make_plain_dialog(platform::Env& env) {
  return std::make_unique<PlainDialog>(env);
}

}  // namespace confmerge
