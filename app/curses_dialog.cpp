// The failure dialog as a box on the terminal, drawn with ncurses.
//
// A normal run never touches the terminal: building the dialog only checks
// that the terminal can be addressed by position, and the ncurses screen is
// made when the first failure is shown. Each box takes the terminal over
// (the alternate screen, so what the shell showed is kept) and gives it back
// with endwin() before ask() returns, so the shell's screen is back as soon
// as the box closes, whatever comes next (the Quit text on standard error,
// the rest of the run, the end of the process).
//
// The box: a frame in the middle of the window, white on red, holding the
// message lines (each ';' starts a line, the OS note stands on a line of its
// own, long lines are wrapped at blanks by the columns their characters
// take: box_text.h), an empty line and the choices side by side, each as
// " text ", two blanks apart; the selected one white on blue, the first one
// when the box opens.
//
// Keys: Left and Shift+Tab select the previous choice, Right and Tab the
// next (both wrap around); Enter or Space take the selected one; the first
// letter of a choice, in either case, takes it, with the rest of the line
// it begins (key_presses.h); so does a left click on it.
// Esc closes the box without a choice. Keys typed before the box appeared
// are dropped. A resized window gets the box laid out again. When the
// terminal gives no more input the run must end; a signal (SIGINT, SIGTERM,
// SIGHUP) ends the wait as well, and the terminal is given back before the
// report says so.
//
// A window too small for the message keeps the choices whole or as their
// first letters (see lay_out) and shows as much of the message as fits,
// with a mark where it is cut. The frame is drawn in the console's own line
// characters (Unicode ones under a UTF-8 locale).
#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/box_text.h"
#include "app/dialog.h"
#include "app/key_presses.h"

namespace confmerge {

namespace {

constexpr short kBoxPair = 1;       // white on red
constexpr short kSelectedPair = 2;  // white on blue
constexpr int kEsc = 27;
// Esc arrives alone; waiting this long (ms) for the rest of a key sequence
// is enough on any local or remote terminal and feels immediate.
constexpr int kEscDelayMs = 50;
// getch() gives ERR at once and again when the terminal is gone (input
// closed or hung up); a few in a row mean no key can come any more.
constexpr int kErrorsBeforeGivingUp = 16;

// The message lines as the terminal shows them: each ';' starts a new one;
// the OS note comes last.
std::vector<std::wstring> message_lines(std::string_view message, std::string_view os_note) {
  std::vector<std::wstring> out;
  std::size_t start = 0;
  for (std::size_t semi; (semi = message.find(';', start)) != std::string_view::npos;
       start = semi + 1)
    out.push_back(shown_text(message.substr(start, semi - start)));
  out.push_back(shown_text(message.substr(start)));
  if (!os_note.empty()) out.push_back(shown_text(os_note));
  return out;
}

// Where everything of one box goes on the screen.
struct Layout {
  int top = 0;
  int left = 0;
  int height = 0;
  int width = 0;
  int margin = 1;                  // blank columns inside the frame on each side
  std::vector<std::wstring> text;  // the wrapped message lines that fit
  bool cut = false;                // lines did not fit: the last one shown is marked
  int choices_row = 0;
  std::vector<std::string> label;  // each choice as drawn, without its blanks
  std::vector<int> choice_col;     // first column of each " label "
};

// How the choices are drawn, from the roomiest to the narrowest: the whole
// words two blanks apart; their first letters two blanks apart; their first
// letters side by side. Even the narrowest keeps a blank on each side of a
// letter, so the selected one is never a single cell.
struct ChoiceForm {
  bool letters;
  int gap;
};
constexpr ChoiceForm kForms[] = {{false, 2}, {true, 2}, {true, 0}};

std::vector<std::string> labels(const std::vector<std::string>& choices, const ChoiceForm& form) {
  std::vector<std::string> out;
  for (const auto& c : choices) out.push_back(form.letters ? c.substr(0, 1) : c);
  return out;
}

int labels_width(const std::vector<std::string>& shown, int gap) {
  int w = 0;
  for (const auto& l : shown) w += static_cast<int>(l.size()) + 2;
  return w + gap * (static_cast<int>(shown.size()) - 1);
}

// Lays the box out for a window of `rows` x `cols`: frame, a blank column
// inside on each side, the message, an empty line, the choices. In a small
// window the choices come first: they are shortened (and the blank columns
// dropped) until they fit; the empty line goes, then the message's last
// lines, the last one shown then ending in a mark.
Layout lay_out(const std::vector<std::wstring>& message, const std::vector<std::string>& choices,
               int rows, int cols) {
  Layout l;
  int gap = 2;
  bool fitted = false;
  for (int margin : {1, 0}) {
    const int room = cols - 2 - 2 * margin;
    for (const ChoiceForm& form : kForms) {
      l.label = labels(choices, form);
      l.margin = margin;
      gap = form.gap;
      if (labels_width(l.label, gap) <= room) {
        fitted = true;
        break;
      }
    }
    if (fitted) break;
  }
  const int max_inner = std::max(1, cols - 2 - 2 * l.margin);
  for (const auto& line : message) wrap_into(line, max_inner, l.text);

  const int cw = labels_width(l.label, gap);
  int inner = cw;
  for (const auto& line : l.text) inner = std::max(inner, columns(line));
  inner = std::min(inner, max_inner);

  // Rows: the frame (2), the choices (1), the empty line above them (1)
  // when there is room, and as many message lines as fit.
  const int all_text = static_cast<int>(l.text.size());
  const bool spacer = rows >= all_text + 4;
  const int max_text = std::max(0, rows - 3 - (spacer ? 1 : 0));
  if (all_text > max_text) {
    l.text.resize(static_cast<std::size_t>(max_text));
    l.cut = max_text > 0;
  }

  l.width = inner + 2 + 2 * l.margin;
  l.height = static_cast<int>(l.text.size()) + 3 + (spacer ? 1 : 0);
  l.top = std::max(0, (rows - l.height) / 2);
  l.left = std::max(0, (cols - l.width) / 2);
  l.choices_row = l.top + l.height - 2;
  int col = l.left + (l.width - cw) / 2;
  col = std::max(col, l.left + 1);
  for (const auto& label : l.label) {
    l.choice_col.push_back(col);
    col += static_cast<int>(label.size()) + 2 + gap;
  }
  return l;
}

void draw(const Layout& l, std::size_t selected, bool colour) {
  const chtype box_attr = colour ? COLOR_PAIR(kBoxPair) : A_NORMAL;
  const chtype selected_attr = colour ? COLOR_PAIR(kSelectedPair) : A_REVERSE;
  erase();
  attrset(box_attr);
  for (int y = l.top; y < l.top + l.height; ++y) mvhline(y, l.left, ' ', l.width);
  const int right = l.left + l.width - 1;
  const int bottom = l.top + l.height - 1;
  mvhline(l.top, l.left + 1, ACS_HLINE, l.width - 2);
  mvhline(bottom, l.left + 1, ACS_HLINE, l.width - 2);
  mvvline(l.top + 1, l.left, ACS_VLINE, l.height - 2);
  mvvline(l.top + 1, right, ACS_VLINE, l.height - 2);
  mvaddch(l.top, l.left, ACS_ULCORNER);
  mvaddch(l.top, right, ACS_URCORNER);
  mvaddch(bottom, l.left, ACS_LLCORNER);
  mvaddch(bottom, right, ACS_LRCORNER);

  const int inner = l.width - 2 - 2 * l.margin;
  const int text_col = l.left + 1 + l.margin;
  for (std::size_t i = 0; i < l.text.size(); ++i)
    mvaddnwstr(l.top + 1 + static_cast<int>(i), text_col, l.text[i].c_str(),
               static_cast<int>(fitting(l.text[i], inner)));
  if (l.cut) {
    // The message goes on beyond what the window shows.
    const int last = l.top + static_cast<int>(l.text.size());
    const int at = std::min(columns(l.text.back()), inner - 1);
    mvaddch(last, text_col + std::max(0, at), ACS_RARROW);
  }

  for (std::size_t i = 0; i < l.label.size(); ++i) {
    attrset(i == selected ? selected_attr : box_attr);
    const std::string shown = " " + l.label[i] + " ";
    const int room = right - l.choice_col[i];
    if (room > 0) mvaddnstr(l.choices_row, l.choice_col[i], shown.c_str(), room);
  }
  attrset(A_NORMAL);
  refresh();
}

// The choice whose first letter is `key`, in either case.
std::optional<std::size_t> choice_by_letter(int key, const std::vector<std::string>& choices) {
  if (key < 0 || key > 255 || !std::isalpha(key)) return std::nullopt;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (!choices[i].empty() &&
        std::tolower(key) == std::tolower(static_cast<unsigned char>(choices[i].front())))
      return i;
  }
  return std::nullopt;
}

// The choice under a mouse position.
std::optional<std::size_t> choice_at(const Layout& l, int y, int x) {
  if (y != l.choices_row) return std::nullopt;
  for (std::size_t i = 0; i < l.label.size(); ++i) {
    const int from = l.choice_col[i];
    if (x >= from && x < from + static_cast<int>(l.label[i].size()) + 2) return i;
  }
  return std::nullopt;
}

// Shows one box until the user decides; the terminal is in curses mode.
DialogResult run_box(platform::Env& env, const std::vector<std::wstring>& message,
                     const std::vector<std::string>& choices, bool colour) {
  if (choices.empty()) return {DialogResult::Kind::InputEnded, 0};
  const std::size_t n = choices.size();
  std::size_t selected = 0;
  Layout layout = lay_out(message, choices, LINES, COLS);
  draw(layout, selected, colour);

  int errors = 0;
  for (;;) {
    if (env.interrupted() != 0) return {DialogResult::Kind::Interrupted, 0};
    // getch() never blocks (nodelay): a signal that came between the look
    // at the flag and a blocking read would be missed until the next key.
    // The wait is the platform's, which lets the signals through only
    // inside it. getch() comes first because ncurses may hold bytes of its
    // own that the terminal no longer shows as waiting.
    const int key = getch();
    if (key == ERR) {
      // Each wait that ends without a key counts: a terminal that is gone
      // is always "ready" and never gives one.
      if (++errors >= kErrorsBeforeGivingUp) return {DialogResult::Kind::InputEnded, 0};
      env.key_follows(-1);
      continue;
    }
    errors = 0;
    switch (key) {
      case KEY_LEFT:
      case KEY_BTAB:
        selected = (selected + n - 1) % n;
        break;
      case KEY_RIGHT:
      case '\t':
        selected = (selected + 1) % n;
        break;
      case KEY_ENTER:
      case '\n':
      case '\r':
      case ' ':
        return {DialogResult::Kind::Chosen, selected};
      case kEsc:
        return {DialogResult::Kind::Closed, 0};
      case KEY_RESIZE:
        layout = lay_out(message, choices, LINES, COLS);
        break;
      case KEY_MOUSE: {
        MEVENT event{};
        if (getmouse(&event) == OK && (event.bstate & (BUTTON1_PRESSED | BUTTON1_CLICKED))) {
          if (auto hit = choice_at(layout, event.y, event.x))
            return {DialogResult::Kind::Chosen, *hit};
        }
        break;
      }
      default:
        if (auto hit = choice_by_letter(key, choices)) {
          // A word typed as the answer ("quit" and Enter) is taken whole.
          KeyPresses(env).drop_rest_of_line();
          if (env.interrupted() != 0) return {DialogResult::Kind::Interrupted, 0};
          return {DialogResult::Kind::Chosen, *hit};
        }
        break;
    }
    draw(layout, selected, colour);
  }
}

class CursesDialog final : public Dialog {
 public:
  // `fallback` (may be null) answers when the terminal cannot be taken over
  // after all.
  CursesDialog(platform::Env& env, std::unique_ptr<Dialog> fallback)
      : env_(env), fallback_(std::move(fallback)) {}

  ~CursesDialog() override {
    if (screen_ != nullptr) {
      if (!isendwin()) endwin();
      delscreen(screen_);
    }
  }
  CursesDialog(const CursesDialog&) = delete;
  CursesDialog& operator=(const CursesDialog&) = delete;

  DialogResult ask(std::string_view message, std::string_view os_note,
                   const std::vector<std::string>& choices) override {
    if (!take_terminal()) {
      if (fallback_) return fallback_->ask(message, os_note, choices);
      return {DialogResult::Kind::InputEnded, 0};
    }
    // The terminal goes back to the shell however the box ends.
    struct GiveBack {
      ~GiveBack() {
        // Keys typed ahead (or the release of the click that chose) belong
        // to this box, not to the next one or to the shell.
        flushinp();
        erase();
        refresh();
        endwin();
      }
    } give_back;
    // Keys typed before the box appeared were meant for something else
    // (the next command, typed while the run worked): none may answer it.
    flushinp();
    return run_box(env_, message_lines(message, os_note), choices, colour_);
  }

 private:
  // Makes the ncurses screen on the first failure, or resumes it; false when
  // the terminal cannot be taken over.
  bool take_terminal() {
    if (failed_) return false;
    if (screen_ == nullptr) {
      // The box shows the message's characters as the locale decodes them,
      // and draws its frame in the console's own characters (line drawing
      // in UTF-8). The locale is taken only now: loading it costs a run
      // that shows no box a third of a megabyte. Keys are read as bytes
      // whatever the locale.
      std::setlocale(LC_ALL, "");
      screen_ = newterm(nullptr, stdout, stdin);
      if (screen_ == nullptr) {
        failed_ = true;
        return false;
      }
      set_term(screen_);
      cbreak();
      noecho();
      keypad(stdscr, TRUE);
      nodelay(stdscr, TRUE);
      set_escdelay(kEscDelayMs);
      mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED, nullptr);
      mouseinterval(0);
      if (has_colors()) {
        start_color();
        // Outside the box the terminal keeps its own colours.
        use_default_colors();
        init_pair(kBoxPair, COLOR_WHITE, COLOR_RED);
        init_pair(kSelectedPair, COLOR_WHITE, COLOR_BLUE);
        colour_ = true;
      }
    } else {
      // Back from the shell: the screen is drawn afresh.
      clearok(curscr, TRUE);
    }
    curs_set(0);
    return true;
  }

  platform::Env& env_;
  std::unique_ptr<Dialog> fallback_;
  SCREEN* screen_ = nullptr;
  bool failed_ = false;
  bool colour_ = false;
};

bool terminal_addressable();

}  // namespace

std::unique_ptr<Dialog> make_curses_dialog(platform::Env& env) {
  if (!terminal_addressable()) return nullptr;
  return std::make_unique<CursesDialog>(env, nullptr);
}

std::unique_ptr<Dialog> make_console_dialog(platform::Env& env) {
  if (env.has_terminal() && terminal_addressable())
    return std::make_unique<CursesDialog>(env, make_plain_dialog(env));
  return make_plain_dialog(env);
}

}  // namespace confmerge

// The terminfo level is only needed for the check below; its header defines
// a macro for every capability name (lines, columns, tab, ...), so it comes
// after all other code of this file.
#include <term.h>

namespace confmerge {
namespace {

// True when standard input and output are a terminal whose description
// gives cursor addressing. Only reads the terminal description: nothing is
// sent to the terminal and its modes are left alone.
bool terminal_addressable() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return false;
  const char* cup = tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return addressable;
}

}  // namespace
}  // namespace confmerge
