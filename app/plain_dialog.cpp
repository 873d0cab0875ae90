// The plain failure prompt, for a console that cannot be addressed by
// position (standard input or output redirected, or a terminal without
// cursor addressing).
//
// It writes to standard error the message lines, the OS note on a line of
// its own, then " (", the choices joined by ", " and ") ", and reads keys
// until one chooses:
// - the first letter of a choice, in either case, takes that choice;
// - Esc closes the prompt without a choice (the report shows it again);
// - a key that sends a sequence (an arrow, a function key, Alt with a key)
//   or a character of several bytes is one key press that chooses nothing
//   (key_presses.h says how it is read);
// - any other key (Enter, a blank, a letter no choice begins with) is
//   ignored;
// - the end of input ends the run, and a signal ends it as well.
// Keys typed on a terminal before the prompt was shown are dropped: they
// were meant for something else. On a terminal a choice takes the rest of
// its line with it, so that "quit" and Enter is one answer; elsewhere each
// byte is a key, and a file of answers answers one prompt per byte.
// A key that closes the prompt (a choice or Esc) ends the prompt's line, so
// that what follows starts on a fresh line. At the end of input the line is
// left open: the only thing that follows is the Quit text, which starts
// with a line break of its own.
#include <cctype>
#include <memory>
#include <string>

#include "app/dialog.h"
#include "app/key_presses.h"

namespace confmerge {

namespace {

class PlainDialog final : public Dialog {
 public:
  explicit PlainDialog(platform::Env& env) : env_(env), keys_(env) {}

  DialogResult ask(std::string_view message, std::string_view os_note,
                   const std::vector<std::string>& choices) override {
    env_.discard_typeahead();
    env_.write_error(prompt(message, os_note, choices));
    for (;;) {
      const KeyPress key = keys_.next();
      switch (key.kind) {
        case KeyPress::Kind::Interrupted:
          return {DialogResult::Kind::Interrupted, 0};
        case KeyPress::Kind::Ended:
          return {DialogResult::Kind::InputEnded, 0};
        case KeyPress::Kind::Esc:
          env_.write_error("\n");
          return {DialogResult::Kind::Closed, 0};
        case KeyPress::Kind::Sequence:
          continue;
        case KeyPress::Kind::Byte:
          break;
      }
      for (std::size_t i = 0; i < choices.size(); ++i) {
        if (!choices[i].empty() && same_letter(key.byte, choices[i].front())) {
          env_.write_error("\n");
          keys_.drop_rest_of_line();
          if (env_.interrupted() != 0) return {DialogResult::Kind::Interrupted, 0};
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

  platform::Env& env_;
  KeyPresses keys_;
};

}  // namespace

std::unique_ptr<Dialog> make_plain_dialog(platform::Env& env) {
  return std::make_unique<PlainDialog>(env);
}

}  // namespace confmerge
