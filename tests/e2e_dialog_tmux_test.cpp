// The failure box on a real terminal: the built program runs in a detached
// tmux session of a fixed size, keys and a mouse click are sent to it, and
// the pane is read back with its colours.
//
// The failure: a folder named conf_old.dbf where the first work table is to
// be made. A folder cannot be replaced by a table file, so making the table
// fails ("Create error", Quit/Retry/Default) as long as the folder is there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/locking_child.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

// Runs a shell command; gives its standard output.
std::string shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return out;
}

bool have_tmux() {
  int status = -1;
  shell("command -v tmux >/dev/null 2>&1", &status);
  return status == 0;
}

// Terminal colours as the pane shows them: 0-7 and their bright forms 8-15;
// -1 for the terminal's default.
constexpr int kDefault = -1;
bool is_white(int c) {
  return c == 7 || c == 15;
}
bool is_red(int c) {
  return c == 1 || c == 9;
}
bool is_blue(int c) {
  return c == 4 || c == 12;
}

struct Cell {
  char ch = ' ';
  int fg = kDefault;
  int bg = kDefault;
};

// The pane as rows of cells, from `capture-pane -p -e` (text with SGR
// sequences; the colour state carries over from row to row).
class Screen {
 public:
  explicit Screen(const std::string& capture) {
    int fg = kDefault, bg = kDefault;
    rows_.emplace_back();
    for (std::size_t i = 0; i < capture.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(capture[i]);
      if (c == '\n') {
        rows_.emplace_back();
      } else if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
        std::size_t end = capture.find_first_of(
            "@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
            "abcdefghijklmnopqrstuvwxyz",
            i + 2);
        if (end == std::string::npos) break;
        if (capture[end] == 'm') apply_sgr(capture.substr(i + 2, end - i - 2), fg, bg);
        i = end;
      } else if (c >= 0x20 && c != 0x7f && (c < 0x80 || c >= 0xc0)) {
        rows_.back().push_back({static_cast<char>(c), fg, bg});
      }
    }
  }

  std::string text(std::size_t row) const {
    std::string s;
    for (const auto& cell : rows_[row]) s += cell.ch;
    return s;
  }
  std::size_t rows() const { return rows_.size(); }
  const Cell& at(std::size_t row, std::size_t col) const { return rows_[row][col]; }

  std::optional<std::pair<std::size_t, std::size_t>> find(const std::string& s) const {
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      auto col = text(r).find(s);
      if (col != std::string::npos) return std::make_pair(r, col);
    }
    return std::nullopt;
  }
  bool contains(const std::string& s) const { return find(s).has_value(); }

  // True when every cell of [col, col + len) in `row` has these colours.
  bool coloured(std::size_t row, std::size_t col, std::size_t len, bool (*fg)(int),
                bool (*bg)(int)) const {
    if (col + len > rows_[row].size()) return false;
    for (std::size_t i = col; i < col + len; ++i)
      if (!fg(rows_[row][i].fg) || !bg(rows_[row][i].bg)) return false;
    return true;
  }
  bool any_background(bool (*bg)(int)) const {
    for (const auto& row : rows_)
      for (const auto& cell : row)
        if (bg(cell.bg)) return true;
    return false;
  }

 private:
  static void apply_sgr(const std::string& params, int& fg, int& bg) {
    std::vector<int> p;
    std::size_t start = 0;
    for (;;) {
      std::size_t semi = params.find(';', start);
      std::string part = params.substr(start, semi - start);
      p.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int v = p[i];
      if (v == 0) {
        fg = bg = kDefault;
      } else if (v >= 30 && v <= 37) {
        fg = v - 30;
      } else if (v == 39) {
        fg = kDefault;
      } else if (v >= 40 && v <= 47) {
        bg = v - 40;
      } else if (v == 49) {
        bg = kDefault;
      } else if (v >= 90 && v <= 97) {
        fg = v - 90 + 8;
      } else if (v >= 100 && v <= 107) {
        bg = v - 100 + 8;
      } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (v == 38 ? fg : bg) = p[i + 2];
        i += 2;
      } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        (v == 38 ? fg : bg) = 256;  // a direct colour: none of ours
        i += 4;
      }
    }
  }

  std::vector<std::vector<Cell>> rows_;
};

// One detached tmux server with one session running a shell command.
struct PaneOptions {
  int cols = 100;
  int rows = 30;
  std::string environment = "TERM=xterm-256color";  // put before the program
  std::string before;                               // a command run first
  // Read what was typed and left unread when the program ended, and show it
  // as "LEFT=..." (what a shell would have been given).
  bool show_left = false;
};

class Pane {
 public:
  Pane(const std::string& folder, const std::string& program, const PaneOptions& options = {}) {
    // The server's socket lives in a scratch folder of its own, so that it
    // is gone with the folder.
    socket_ = socket_dir_.file("tmux");
    // MARKER shows what the shell had on screen before the program ran;
    // the program's process number goes to a file (for signals); after the
    // program the terminal's modes are shown (it must be given back as it
    // was found), and the pane stays open so it can be read.
    const std::string inner = "cd " + folder + " && echo MARKER && " + options.before +
                              (options.before.empty() ? "" : " && ") +
                              "XDG_STATE_HOME=" + testing::program_state_home() + " " +
                              options.environment + " sh -c \"echo \\$\\$ > " +
                              socket_dir_.file("pid") + "; exec " + program +
                              "\"; echo STATUS=$?; stty -a | tr \" ;\" \"\\n\\n\" | "
                              "grep -E \"^-?(icanon|echo)$\" | tr \"\\n\" \" \"; " +
                              (options.show_left
                                   ? "echo; echo LEFT=$(timeout --foreground 1 head -n 1); "
                                   : "") +
                              "sleep 60";
    int status = -1;
    start_error_ = shell(tmux() + " new-session -d -s e2e -x " + std::to_string(options.cols) +
                             " -y " + std::to_string(options.rows) + " '" + inner + "' 2>&1",
                         &status);
    started_ = status == 0;
  }

  // The program's process number, once it has started (0 before).
  pid_t program() const {
    std::ifstream in(socket_dir_.file("pid"));
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  // The pane's text as the terminal shows it, in UTF-8, without colours.
  std::string plain_text() const { return shell(tmux() + " capture-pane -p -t e2e"); }
  // The same, with the lines the terminal wrapped joined again.
  std::string joined_text() const { return shell(tmux() + " capture-pane -p -J -t e2e"); }
  ~Pane() { shell(tmux() + " kill-server >/dev/null 2>&1"); }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  bool started() const { return started_; }
  const std::string& start_error() const { return start_error_; }
  Screen capture() const { return Screen(shell(tmux() + " capture-pane -p -e -t e2e")); }
  void keys(const std::string& names) const {
    shell(tmux() + " send-keys -t e2e " + names + " >/dev/null 2>&1");
  }
  // Bytes as the terminal would send them (no key names).
  void literal(const std::string& bytes) const {
    shell(tmux() + " send-keys -t e2e -l '" + bytes + "' >/dev/null 2>&1");
  }

  // Reads the pane until `ok` holds (for at most five seconds); the last
  // screen read.
  Screen wait_for(const std::function<bool(const Screen&)>& ok) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    Screen s = capture();
    while (!ok(s) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      s = capture();
    }
    return s;
  }

 private:
  std::string tmux() const { return "env -u TMUX tmux -f /dev/null -S " + socket_; }
  testing::ScratchDir socket_dir_;
  std::string socket_;
  bool started_ = false;
  std::string start_error_;
};

const std::vector<std::string> kChoices = {"Quit", "Retry", "Default"};

// The choice drawn white on blue (with its blank on each side), if exactly
// one is; the others must be white on red.
std::optional<std::string> selected(const Screen& s) {
  auto quit = s.find(" Quit ");
  if (!quit) return std::nullopt;
  const std::size_t row = quit->first;
  const std::string line = s.text(row);
  std::optional<std::string> found;
  for (const auto& c : kChoices) {
    const auto col = line.find(" " + c + " ");
    if (col == std::string::npos) continue;
    if (s.coloured(row, col, c.size() + 2, is_white, is_blue)) {
      if (found) return std::nullopt;
      found = c;
    } else if (!s.coloured(row, col, c.size() + 2, is_white, is_red)) {
      return std::nullopt;
    }
  }
  return found;
}

bool box_with(const Screen& s, const std::string& text, const std::string& choice) {
  auto at = s.find(text);
  return at && s.coloured(at->first, at->second, text.size(), is_white, is_red) &&
         selected(s) == choice;
}

std::optional<int> exit_status(const Screen& s) {
  auto at = s.find("STATUS=");
  if (!at) return std::nullopt;
  return std::atoi(s.text(at->first).c_str() + at->second + 7);
}

class DialogOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    std::filesystem::create_directory(dir_.file("conf_old.dbf"));
  }
  testing::ScratchDir dir_;
};

const std::string kCreateError = "Create error: conf_old.dbf";

TEST_F(DialogOnTerminal, KeysMoveTheSelectionEscShowsAgainQuitRestoresTheScreen) {
  Pane pane(dir_.path(), CONFMERGE_BIN);
  if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session here: " << pane.start_error();

  Screen s = pane.wait_for([](const Screen& s) { return box_with(s, kCreateError, "Quit"); });
  ASSERT_TRUE(box_with(s, kCreateError, "Quit")) << "no box with Quit selected";
  EXPECT_TRUE(s.contains("(DOS Error 5)"));
  // The box is on a screen of its own: the shell's lines are out of sight.
  EXPECT_FALSE(s.contains("MARKER"));

  struct Step {
    std::string key;
    std::string then_selected;
  };
  const Step steps[] = {
      {"Right", "Retry"},  {"Tab", "Default"}, {"Tab", "Quit"},  // Tab wraps
      {"BTab", "Default"},                                       // so does Shift+Tab
      {"Left", "Retry"},   {"Left", "Quit"},   {"Left", "Default"},
  };
  for (const auto& step : steps) {
    pane.keys(step.key);
    s = pane.wait_for([&](const Screen& s) { return selected(s) == step.then_selected; });
    ASSERT_EQ(selected(s), step.then_selected) << "after " << step.key;
  }

  // Esc closes the box; it opens again with the first choice selected.
  pane.keys("Escape");
  s = pane.wait_for([](const Screen& s) { return box_with(s, kCreateError, "Quit"); });
  ASSERT_TRUE(box_with(s, kCreateError, "Quit")) << "Esc did not bring the box back";

  // Retry with Enter: the folder is still there, so the same failure comes
  // again, in a new box.
  pane.keys("Right");
  s = pane.wait_for([](const Screen& s) { return selected(s) == "Retry"; });
  ASSERT_EQ(selected(s), "Retry");
  pane.keys("Enter");
  s = pane.wait_for([](const Screen& s) { return box_with(s, kCreateError, "Quit"); });
  ASSERT_TRUE(box_with(s, kCreateError, "Quit")) << "Retry did not bring the box back";

  // Quit by its first letter: the box is gone, the shell's screen is back
  // with the trace below it, and the status is 1.
  pane.keys("q");
  s = pane.wait_for([](const Screen& s) { return exit_status(s).has_value(); });
  ASSERT_EQ(exit_status(s), 1);
  EXPECT_FALSE(s.any_background(is_red));
  EXPECT_FALSE(s.any_background(is_blue));
  auto marker = s.find("MARKER");
  auto trace = s.find(kCreateError + " (DOS Error 5)");
  ASSERT_TRUE(marker.has_value());
  ASSERT_TRUE(trace.has_value());
  EXPECT_LT(marker->first, trace->first);
  EXPECT_TRUE(s.text(trace->first).starts_with("Error TABLE/"));
  EXPECT_TRUE(s.contains("Called from CREATE_DB("));
  // The last line ends in two blanks and no line break: the shell's next
  // output follows on the same line.
  auto last = s.find("Called from MAIN(");
  ASSERT_TRUE(last.has_value());
  EXPECT_NE(s.text(last->first).find(")  STATUS=1"), std::string::npos) << s.text(last->first);
}

TEST_F(DialogOnTerminal, DefaultGoesOnAndAMouseClickTakesAChoice) {
  Pane pane(dir_.path(), CONFMERGE_BIN);
  if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session here: " << pane.start_error();

  Screen s = pane.wait_for([](const Screen& s) { return box_with(s, kCreateError, "Quit"); });
  ASSERT_TRUE(box_with(s, kCreateError, "Quit"));
  pane.keys("Left");  // from the first choice to the last
  s = pane.wait_for([](const Screen& s) { return selected(s) == "Default"; });
  ASSERT_EQ(selected(s), "Default");

  // Default gives the table up and the run goes on; with the folder still
  // in the way it meets a failure of another kind.
  pane.keys("Enter");
  s = pane.wait_for([](const Screen& s) {
    return exit_status(s).has_value() || (selected(s) == "Quit" && !s.contains(kCreateError));
  });
  ASSERT_FALSE(exit_status(s).has_value()) << "the run ended without another failure";
  ASSERT_EQ(selected(s), "Quit");
  auto quit = s.find(" Quit ");
  ASSERT_TRUE(quit.has_value());
  // The message of this box, to find it in the trace afterwards.
  std::string message;
  if (auto error = s.find("Error ")) {
    message = s.text(error->first).substr(error->second);
    message.erase(message.find_last_not_of(' '));  // the frame on the right
    message.erase(message.find_last_not_of(' ') + 1);
  }
  ASSERT_FALSE(message.empty());

  // A left click (press and release, as the terminal reports them) on the
  // "Quit" text; columns and rows count from 1.
  const std::string row = std::to_string(quit->first + 1);
  const std::string col = std::to_string(quit->second + 2);
  pane.literal("\x1b[<0;" + col + ";" + row + "M\x1b[<0;" + col + ";" + row + "m");
  s = pane.wait_for([](const Screen& s) { return exit_status(s).has_value(); });
  ASSERT_EQ(exit_status(s), 1);
  EXPECT_FALSE(s.any_background(is_red));
  EXPECT_TRUE(s.contains("MARKER"));
  EXPECT_TRUE(s.contains(message)) << message;
  EXPECT_FALSE(s.contains(kCreateError));
}

// The choices as the box's choice row shows them: each found as " word "
// or " letter ", and the selected one's cells (at least three: never a
// single blue cell).
struct ChoiceRow {
  int found = 0;
  int selected_cells = 0;
};

ChoiceRow choice_row(const Screen& s) {
  ChoiceRow best;
  for (std::size_t r = 0; r < s.rows(); ++r) {
    const std::string line = s.text(r);
    ChoiceRow row;
    for (const auto& c : kChoices) {
      if (line.find(" " + c + " ") != std::string::npos ||
          line.find(" " + c.substr(0, 1) + " ") != std::string::npos)
        ++row.found;
    }
    for (std::size_t col = 0; col < line.size(); ++col)
      row.selected_cells += is_blue(s.at(r, col).bg) ? 1 : 0;
    if (row.found > best.found) best = row;
  }
  return best;
}

// A window too small for the message keeps all three choices in sight,
// whole or as their first letters, and the keys still take them.
TEST_F(DialogOnTerminal, SmallWindowsKeepEveryChoice) {
  for (const auto& [cols, rows] : {std::pair{20, 6}, std::pair{12, 4}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    Pane pane(dir_.path(), CONFMERGE_BIN, {cols, rows, "TERM=xterm-256color", ""});
    if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session: " << pane.start_error();
    Screen s = pane.wait_for([](const Screen& s) { return choice_row(s).found == 3; });
    const ChoiceRow row = choice_row(s);
    EXPECT_EQ(row.found, 3) << pane.plain_text();
    EXPECT_GE(row.selected_cells, 3) << pane.plain_text();
    EXPECT_TRUE(s.contains("Error")) << pane.plain_text();
    pane.keys("q");
    // The trace wraps in so narrow a window: read it with its lines joined.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string text = pane.joined_text();
    while (text.find("STATUS=") == std::string::npos && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      text = pane.joined_text();
    }
    EXPECT_NE(text.find("STATUS=1\n"), std::string::npos) << text;
  }
}

// Under a UTF-8 locale the frame is drawn in Unicode line characters, even
// where the terminal's own line drawing would not serve (TERM=linux).
TEST_F(DialogOnTerminal, Utf8ConsoleGetsLineCharacters) {
  Pane pane(dir_.path(), CONFMERGE_BIN, {60, 20, "TERM=linux LC_ALL=C.UTF-8", ""});
  if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session: " << pane.start_error();
  Screen s = pane.wait_for([](const Screen& s) { return s.contains(kCreateError); });
  ASSERT_TRUE(s.contains(kCreateError));
  const std::string text = pane.plain_text();
  for (const char* line_char : {"\u250c", "\u2500", "\u2510", "\u2502", "\u2514", "\u2518"})
    EXPECT_NE(text.find(line_char), std::string::npos) << line_char << " missing in\n" << text;
  EXPECT_EQ(text.find("lqq"), std::string::npos) << text;
}

// A letter that chooses in the box takes the rest of its line too: "quit"
// and Enter typed at an ordinary pace leave nothing for the shell.
TEST_F(DialogOnTerminal, TheBoxTakesTheRestOfAChoicesLine) {
  PaneOptions options;
  options.show_left = true;
  Pane pane(dir_.path(), CONFMERGE_BIN, options);
  if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session: " << pane.start_error();
  Screen s = pane.wait_for([](const Screen& s) { return box_with(s, kCreateError, "Quit"); });
  ASSERT_TRUE(box_with(s, kCreateError, "Quit"));
  for (const char* key : {"q", "u", "i", "t", "Enter"}) {
    pane.keys(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  s = pane.wait_for([](const Screen& s) { return s.contains("LEFT="); });
  EXPECT_EQ(exit_status(s), 1) << pane.plain_text();
  EXPECT_NE(pane.joined_text().find("\nLEFT=\n"), std::string::npos) << pane.plain_text();
}

// The characters of a UTF-8 text, each as its bytes.
std::vector<std::string> utf8_chars(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// The message is wrapped by the columns its characters take, not by their
// bytes: a folder name of two-byte letters fills each line of the box with
// whole letters.
TEST_F(DialogOnTerminal, TheMessageIsWrappedByDisplayWidth) {
  constexpr int kCols = 30;
  constexpr int kInner = kCols - 4;  // the frame and a blank on each side
  constexpr int kLetters = 60;
  std::string name;
  for (int i = 0; i < kLetters; ++i) name += "\u00e4";
  const std::string folder = dir_.file(name);
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  testing::LockingChild holder(folder, LOCK_EX);  // the run finds its folder in use
  ASSERT_TRUE(holder.locked());
  Pane pane(folder, CONFMERGE_BIN, {kCols, 24, "TERM=xterm-256color LC_ALL=C.UTF-8", ""});
  if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session: " << pane.start_error();
  Screen s = pane.wait_for([](const Screen& s) { return selected(s) == "Quit"; });
  ASSERT_EQ(selected(s), "Quit") << pane.plain_text();

  const std::string text = pane.plain_text();
  EXPECT_EQ(text.find("M-"), std::string::npos) << text;
  std::vector<std::vector<std::string>> rows;  // the box's rows that hold the name
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::vector<std::string> cells = utf8_chars(text.substr(start, end - start));
    if (std::find(cells.begin(), cells.end(), "\u00e4") == cells.end()) continue;
    // The message is wider than the window: the box takes every column.
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(kCols)) << text;
    rows.emplace_back(cells.begin() + 2, cells.begin() + 2 + kInner);
  }
  ASSERT_FALSE(rows.empty()) << text;
  int letters = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    letters += static_cast<int>(std::count(rows[i].begin(), rows[i].end(), "\u00e4"));
    if (i + 1 < rows.size()) {
      EXPECT_NE(rows[i].back(), " ") << "a line cut short:\n" << text;
    }
  }
  EXPECT_EQ(letters, kLetters) << text;
  pane.keys("q");
  s = pane.wait_for([](const Screen& s) { return exit_status(s).has_value(); });
  EXPECT_EQ(exit_status(s), 1) << pane.plain_text();
}

// A signal while the box waits: the terminal is given back (the shell's
// screen, its modes as before), the failure is told as Quit tells it, and
// the status is 128 + N.
TEST_F(DialogOnTerminal, SignalsInTheBoxGiveTheTerminalBack) {
  const struct {
    const char* name;
    int number;
    const char* key;  // sent as a key from the terminal, else as a signal
  } cases[] = {
      {"Ctrl-C", SIGINT, "C-c"}, {"SIGHUP", SIGHUP, nullptr}, {"SIGTERM", SIGTERM, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane(dir_.path(), CONFMERGE_BIN);
    if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session: " << pane.start_error();
    Screen s = pane.wait_for([](const Screen& s) { return box_with(s, kCreateError, "Quit"); });
    ASSERT_TRUE(box_with(s, kCreateError, "Quit"));
    if (c.key != nullptr) {
      pane.keys(c.key);
    } else {
      ASSERT_GT(pane.program(), 0);
      kill(pane.program(), c.number);
    }
    s = pane.wait_for([](const Screen& s) { return exit_status(s).has_value(); });
    ASSERT_EQ(exit_status(s), 128 + c.number) << pane.plain_text();
    EXPECT_FALSE(s.any_background(is_red));
    EXPECT_TRUE(s.contains("MARKER"));
    EXPECT_TRUE(s.contains(kCreateError + " (DOS Error 5)"));
    EXPECT_TRUE(s.contains("Called from MAIN("));
    s = pane.wait_for([](const Screen& s) { return s.contains("icanon"); });
    EXPECT_TRUE(s.contains("icanon echo")) << pane.plain_text();
  }
}

// On a terminal that cannot be addressed by position the plain prompt
// serves: an arrow key chooses nothing (its last byte is no choice's
// letter), and a signal ends the run as Quit does, with the terminal's
// modes as they were.
TEST_F(DialogOnTerminal, PlainPromptOnADumbTerminal) {
  const std::string prompt = "(Quit, Retry, Default)";
  for (const char* ending : {"q", "C-c"}) {
    SCOPED_TRACE(ending);
    Pane pane(dir_.path(), CONFMERGE_BIN, {100, 30, "TERM=dumb", ""});
    if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session: " << pane.start_error();
    Screen s = pane.wait_for([&](const Screen& s) { return s.contains(prompt); });
    ASSERT_TRUE(s.contains(prompt)) << pane.plain_text();
    pane.keys("Left");  // ESC [ D: without the fix, D took Default
    pane.keys("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pane.keys(ending);
    s = pane.wait_for([](const Screen& s) { return exit_status(s).has_value(); });
    const bool by_signal = std::string(ending) == "C-c";
    ASSERT_EQ(exit_status(s), by_signal ? 128 + SIGINT : 1) << pane.plain_text();
    EXPECT_TRUE(s.contains(kCreateError + " (DOS Error 5)")) << pane.plain_text();
    // One prompt only: a choice taken by the arrow would have gone on to
    // another one (Retry: the same failure; Default: the next).
    const std::string text = pane.joined_text();
    EXPECT_EQ(text.find(" (Quit, "), text.rfind(" (Quit, ")) << text;
    s = pane.wait_for([](const Screen& s) { return s.contains("icanon"); });
    EXPECT_TRUE(s.contains("icanon echo")) << pane.plain_text();
  }
}

// At the plain prompt on a terminal, keys that send sequences choose
// nothing, whatever letter they end in (each would have taken Default), and
// "quit" typed with Enter is one answer: nothing of it is left for the shell.
TEST_F(DialogOnTerminal, PlainPromptReadsSequencesAndWordsWhole) {
  PaneOptions options{100, 30, "TERM=dumb", ""};
  options.show_left = true;
  Pane pane(dir_.path(), CONFMERGE_BIN, options);
  if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session: " << pane.start_error();
  const std::string prompt = "(Quit, Retry, Default)";
  Screen s = pane.wait_for([&](const Screen& s) { return s.contains(prompt); });
  ASSERT_TRUE(s.contains(prompt)) << pane.plain_text();
  // F4 on the Linux console; Ctrl+Left and Shift+Left as xterm sends them
  // with modifyCursorKeys:0.
  for (const char* key : {"\x1b[[D", "\x1bO5D", "\x1bO2D"}) {
    pane.literal(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_FALSE(exit_status(pane.capture()).has_value()) << pane.plain_text();
  pane.literal("quit");
  pane.keys("Enter");
  s = pane.wait_for([](const Screen& s) { return s.contains("LEFT="); });
  EXPECT_EQ(exit_status(s), 1) << pane.plain_text();
  const std::string text = pane.joined_text();
  EXPECT_EQ(text.find(prompt), text.rfind(prompt)) << "a key chose:\n" << text;
  EXPECT_NE(text.find("\nLEFT=\n"), std::string::npos) << text;
}

// The box drops keys typed before it appeared, too. Typed ahead here: the
// next command, whose "d" would have taken Default in a folder without
// CONFIG.BAK, and the run would have rewritten CONFIG.TXT as if there were
// no old file, without a box ever being seen.
TEST_F(DialogOnTerminal, TheBoxDropsKeysTypedBeforeIt) {
  testing::ScratchDir folder, gate;
  folder.write("CONFIG.TXT", "COLS = 80\r\nLINS = 25\r\n");
  const std::string go = gate.file("go");
  PaneOptions options{100, 30, "TERM=xterm-256color",
                      "while [ ! -e " + go + " ]; do sleep 0.05; done"};
  Pane pane(folder.path(), CONFMERGE_BIN, options);
  if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session: " << pane.start_error();
  pane.literal("diff f/CONFIG.TXT f/CONFIG.BAK");
  pane.keys("Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  gate.write("go", "");
  const std::string open_error = "Open error: config.bak";
  Screen s = pane.wait_for([&](const Screen& s) {
    return box_with(s, open_error, "Quit") || exit_status(s).has_value();
  });
  ASSERT_TRUE(box_with(s, open_error, "Quit")) << pane.plain_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(box_with(pane.capture(), open_error, "Quit")) << "a key typed earlier answered";
  pane.keys("q");
  s = pane.wait_for([](const Screen& s) { return exit_status(s).has_value(); });
  EXPECT_EQ(exit_status(s), 1) << pane.plain_text();
  EXPECT_EQ(folder.read("CONFIG.TXT"), "COLS = 80\r\nLINS = 25\r\n");
}

// Keys typed while the run works ("quit" and Enter, say) were not meant for
// a prompt that was not there yet: the prompt drops them and waits.
TEST_F(DialogOnTerminal, KeysTypedBeforeThePromptAreDropped) {
  // The program starts only once the keys are typed (the shell waits for a
  // file the test makes afterwards), however slow the machine is.
  testing::ScratchDir gate;
  const std::string go = gate.file("go");
  PaneOptions options{100, 30, "TERM=dumb",
                      "while [ ! -e " + go + " ]; do sleep 0.05; done"};
  Pane pane(dir_.path(), CONFMERGE_BIN, options);
  if (!pane.started()) GTEST_SKIP() << "tmux cannot start a session: " << pane.start_error();
  pane.literal("quit");  // before the program runs
  pane.keys("Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  gate.write("go", "");
  const std::string prompt = "(Quit, Retry, Default)";
  Screen s = pane.wait_for([&](const Screen& s) { return s.contains(prompt); });
  ASSERT_TRUE(s.contains(prompt)) << pane.plain_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(exit_status(pane.capture()).has_value()) << "a key typed earlier answered";
  pane.keys("r");  // Retry: the same failure again, so a prompt again
  // Answered once it is there (a key right after the 'r' would belong to
  // the same line).
  const auto prompts = [&] {
    const std::string text = pane.joined_text();
    std::size_t n = 0;
    for (auto at = text.find(prompt); at != std::string::npos; at = text.find(prompt, at + 1)) ++n;
    return n;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (prompts() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(prompts(), 2u) << "Retry was not taken:\n" << pane.joined_text();
  pane.keys("q");
  s = pane.wait_for([](const Screen& s) { return exit_status(s).has_value(); });
  EXPECT_EQ(exit_status(s), 1) << pane.plain_text();
}

}  // namespace
}  // namespace confmerge
