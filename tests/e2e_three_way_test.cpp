// --three-way, in memory with the state: after the setup ran again, a
// setting the user never changed (the same as the previous setup wrote it)
// takes the new setup's line; one the user changed, switched off or on, or
// added keeps the user's line. The start-up script's carried parts too.
// And, run after run, the edits the user makes to the outputs survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sweep/backed_run.h"
#include "sweep/backend.h"
#include "sweep/folders.h"
#include "sweep/harness.h"

namespace confmerge::sweep {
namespace {

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Runs in memory, the folder and its state each a backend of their own.
struct InMemory {
  std::unique_ptr<Backend> folder = make_mem_backend();
  std::unique_ptr<Backend> state = make_mem_backend(/*missing_when_empty=*/true);
  BackedRuns runs{"/folder"};
  Harness harness{*folder, {}, {}, {}, state.get(), {}};
  Files files;        // the folder as the last run left it
  Files state_files;  // the state
  std::string err;    // what the last run wrote to standard error

  int run(bool three_way = false, bool verbose = false) {
    const RunRecord r = harness.run_from(files, state_files, runs.run_entry(three_way, verbose));
    files = r.outcome.after;
    state_files = r.state_after;
    err = r.error_output;
    return r.outcome.status;
  }
  // The setup runs again: the last result moves to the old file's name.
  void setup_runs(const std::string& config, const std::string& script = "") {
    files["CONFIG.BAK"] = files.at("CONFIG.TXT");
    files["CONFIG.TXT"] = config;
    if (!script.empty()) {
      files["AUTOEXEC.BAK"] = files.at("AUTOEXEC.TXT");
      files["AUTOEXEC.TXT"] = script;
    }
  }
};

// One line of each case; the files around it hold a comment and COLS.
TEST(ThreeWayTest, EachSettingTakesTheNewDefaultOnlyWhereTheUserNeverChangedIt) {
  struct Case {
    const char* what;
    const char* previous;  // the previous setup's line ("" for none)
    const char* user;      // the user's line after the first run ("" for none)
    const char* next;      // the new setup's line ("" for none)
    const char* expect;    // in the result with --three-way ("" for none)
  };
  const std::vector<Case> cases = {
      {"unchanged", "XMEM = 4096", "XMEM = 4096", "XMEM = 8192", "XMEM = 8192"},
      {"unchanged, blanks aside", "XMEM = 4096", "  XMEM = 4096", "XMEM = 8192", "XMEM = 8192"},
      {"changed", "XMEM = 4096", "XMEM = 64", "XMEM = 8192", "XMEM = 64"},
      {"switched off", "XMEM = 4096", "rem XMEM = 4096", "XMEM = 8192", "rem XMEM = 4096"},
      {"switched on", "rem FONT = COUR", "FONT = COUR", "rem FONT = LUCIDA", "FONT = COUR"},
      {"off, unchanged", "rem FONT = COUR", "rem FONT = COUR", "FONT = LUCIDA", "FONT = LUCIDA"},
      {"added by the user", "", "FONT = MINE", "rem FONT = LUCIDA", "FONT = MINE"},
      {"removed by the new setup", "SCALE = 1", "SCALE = 1", "", ""},
      {"changed, removed by the new setup", "SCALE = 1", "SCALE = 2", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto config = [](const char* line) {
      std::vector<std::string> lines = {"rem Generated", "COLS = 80"};
      if (*line != '\0') lines.emplace_back(line);
      return crlf(lines);
    };
    for (bool three_way : {true, false}) {
      InMemory m;
      m.files = {{"CONFIG.TXT", config(c.previous)}, {"CONFIG.BAK", crlf({"COLS = 100"})}};
      ASSERT_EQ(m.run(), 0) << m.err;
      // The user's edit, then the setup again.
      std::vector<std::string> user = {"rem Generated", "COLS = 100"};
      if (*c.user != '\0') user.emplace_back(c.user);
      m.files["CONFIG.TXT"] = crlf(user);
      m.setup_runs(config(c.next));
      ASSERT_EQ(m.run(three_way, /*verbose=*/true), 0) << m.err;
      std::vector<std::string> expect = {"rem Generated", "COLS = 100"};
      // Without the option the old line is carried over, as it always was.
      const char* line =
          three_way ? c.expect : (*c.next != '\0' && *c.user != '\0' ? c.user : c.next);
      if (*line != '\0') expect.emplace_back(line);
      EXPECT_EQ(m.files.at("CONFIG.TXT"), crlf(expect)) << (three_way ? "-3" : "without -3");
    }
  }
}

TEST(ThreeWayTest, VerboseTellsWhatTookTheNewDefaultAndWhatWould) {
  InMemory m;
  m.files = {{"CONFIG.TXT", crlf({"XMEM = 4096", "COLS = 80"})},
             {"CONFIG.BAK", crlf({"COLS = 100"})}};
  ASSERT_EQ(m.run(/*three_way=*/true, /*verbose=*/true), 0);
  // A first run has no previous setup's file.
  EXPECT_NE(m.err.find("CONFIG.TXT: --three-way has no previous setup's file"), std::string::npos)
      << m.err;
  m.setup_runs(crlf({"XMEM = 8192", "COLS = 80"}));
  const Files before = m.files, state_before = m.state_files;
  ASSERT_EQ(m.run(/*three_way=*/false, /*verbose=*/true), 0);
  EXPECT_NE(m.err.find("With --three-way, settings you never changed would take the new "
                       "setup's:\n  XMEM: the new default 8192 would replace 4096, which you "
                       "never changed\n"),
            std::string::npos)
      << m.err;
  EXPECT_NE(m.err.find("CONFIG.TXT: 2 settings carried over from CONFIG.BAK.\n"),
            std::string::npos)
      << m.err;
  EXPECT_EQ(m.files.at("CONFIG.TXT"), crlf({"XMEM = 4096", "COLS = 100"}));
  m.files = before;
  m.state_files = state_before;
  ASSERT_EQ(m.run(/*three_way=*/true, /*verbose=*/true), 0);
  EXPECT_NE(m.err.find("XMEM: the new default 8192 replaces 4096, which you never changed\n"),
            std::string::npos)
      << m.err;
  // The setting that took the new default was not carried over.
  EXPECT_NE(m.err.find("CONFIG.TXT: 1 setting carried over from CONFIG.BAK.\n"),
            std::string::npos)
      << m.err;
  EXPECT_EQ(m.files.at("CONFIG.TXT"), crlf({"XMEM = 8192", "COLS = 100"}));
  // A rerun takes the same previous setup's file, and comes to the same.
  const Files merged = m.files;
  ASSERT_EQ(m.run(/*three_way=*/true), 0);
  EXPECT_EQ(m.files, merged);
}

// The script's carried parts: each the new script's when the user never
// changed it, the user's otherwise.
TEST(ThreeWayTest, TheScriptsCarriedPartsTakeTheNewSetupsWhereTheUserNeverChangedThem) {
  const auto script = [](const std::string& drives, const std::string& keyboard,
                         const std::string& head = "@echo off") {
    return crlf({head, "rem Drive assignments generated by Ombrelin setup", drives,
                 "rem Path statement generated by Ombrelin setup", "SET PATH=C:\\DOS",
                 "rem Set FreeDos keyboard layout support", keyboard,
                 "rem Use EMSMagic to provide 4 MB of EMS memory to Tavelor",
                 "C:\\BIN\\EMSMAGIC.COM /M4", "echo ready"});
  };
  struct Case {
    const char* what;
    const char* user_drives;
    const char* user_keyboard;
    const char* expect_drives;
    const char* expect_keyboard;
  };
  const std::vector<Case> cases = {
      {"neither changed", "USEDRIVE C: OLD", "KEYB US", "USEDRIVE C: NEW", "KEYB US,437"},
      {"drives changed", "USEDRIVE C: MINE", "KEYB US", "USEDRIVE C: MINE", "KEYB US,437"},
      {"keyboard changed", "USEDRIVE C: OLD", "KEYB FI", "USEDRIVE C: NEW", "KEYB FI"},
      {"both changed", "USEDRIVE C: MINE", "KEYB FI", "USEDRIVE C: MINE", "KEYB FI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InMemory m;
    m.files = {{"CONFIG.TXT", crlf({"COLS = 80"})},
               {"CONFIG.BAK", crlf({"COLS = 80"})},
               {"AUTOEXEC.TXT", script("USEDRIVE C: OLD", "KEYB US")},
               {"AUTOEXEC.BAK", script("USEDRIVE C: OLD", "KEYB US", "echo my old head")}};
    ASSERT_EQ(m.run(), 0) << m.err;
    m.files["AUTOEXEC.TXT"] = script(c.user_drives, c.user_keyboard);
    m.setup_runs(crlf({"COLS = 80"}), script("USEDRIVE C: NEW", "KEYB US,437"));
    ASSERT_EQ(m.run(/*three_way=*/true), 0) << m.err;
    EXPECT_EQ(m.files.at("AUTOEXEC.TXT"), script(c.expect_drives, c.expect_keyboard));
  }
}

// An edit, then a rerun with --three-way where the last run had none: the
// last run's merge is made again as the base, and the rerun's own change
// (the new default) comes in beside the user's edits; where the user
// changed the same line, the user's line stays and -v names it.
TEST(ThreeWayTest, TurningItOnAfterAnEditMergesThreeWays) {
  struct Case {
    const char* what;
    std::vector<std::string> edited;  // the user's CONFIG.TXT
    std::vector<std::string> expect;
    const char* told;  // in -v
  };
  // Lines apart from XMEM's merge apart; a change next to it is one stretch
  // with the run's change, a conflict, as in any three-way line merge.
  const std::vector<Case> cases = {
      {"a comment added",
       {"rem mine", "COLS = 100", "XMEM = 4096", "LINS = 25", "rem Mouse", "MOUSE = Y"},
       {"rem mine", "COLS = 100", "XMEM = 8192", "LINS = 25", "rem Mouse", "MOUSE = Y"},
       "CONFIG.TXT: your edits since the last run are kept, with this run's changes\n"},
      {"a line removed",
       {"COLS = 100", "XMEM = 4096", "LINS = 25", "rem Mouse"},
       {"COLS = 100", "XMEM = 8192", "LINS = 25", "rem Mouse"},
       "CONFIG.TXT: your edits since the last run are kept, with this run's changes\n"},
      {"a setting changed",
       {"COLS = 100", "XMEM = 4096", "LINS = 25", "rem Mouse", "MOUSE = N"},
       {"COLS = 100", "XMEM = 8192", "LINS = 25", "rem Mouse", "MOUSE = N"},
       "CONFIG.TXT: your edits since the last run are kept, with this run's changes\n"},
      {"a conflict",
       {"COLS = 100", "XMEM = 64", "LINS = 25", "rem Mouse", "MOUSE = Y"},
       {"COLS = 100", "XMEM = 64", "LINS = 25", "rem Mouse", "MOUSE = Y"},
       "  line 2, yours kept: XMEM = 64; this run would have made: XMEM = 8192\n"},
      {"a change next to the run's",
       {"COLS = 120", "XMEM = 4096", "LINS = 25", "rem Mouse", "MOUSE = Y"},
       {"COLS = 120", "XMEM = 4096", "LINS = 25", "rem Mouse", "MOUSE = Y"},
       "  line 1, yours kept: COLS = 120 / XMEM = 4096; this run would have made: COLS = 100 / "
       "XMEM = 8192\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InMemory m;
    m.files = {
        {"CONFIG.TXT", crlf({"COLS = 80", "XMEM = 4096", "LINS = 25", "rem Mouse", "MOUSE = Y"})},
        {"CONFIG.BAK", crlf({"COLS = 100"})}};
    ASSERT_EQ(m.run(), 0) << m.err;
    m.setup_runs(crlf({"COLS = 80", "XMEM = 8192", "LINS = 25", "rem Mouse", "MOUSE = Y"}));
    ASSERT_EQ(m.run(), 0) << m.err;
    ASSERT_EQ(m.files.at("CONFIG.TXT"),
              crlf({"COLS = 100", "XMEM = 4096", "LINS = 25", "rem Mouse", "MOUSE = Y"}));
    m.files["CONFIG.TXT"] = crlf(c.edited);
    ASSERT_EQ(m.run(/*three_way=*/true, /*verbose=*/true), 0) << m.err;
    EXPECT_EQ(m.files.at("CONFIG.TXT"), crlf(c.expect));
    EXPECT_NE(m.err.find(c.told), std::string::npos) << m.err;
    // The next rerun, with the same options, leaves it so; --undo puts
    // back the user's file.
    const Files merged = m.files;
    ASSERT_EQ(m.run(/*three_way=*/true), 0) << m.err;
    EXPECT_EQ(m.files, merged);
    const RunRecord undo = m.harness.run_from(m.files, m.state_files, m.runs.undo_entry());
    EXPECT_EQ(undo.outcome.status, 0) << undo.error_output;
    EXPECT_EQ(undo.outcome.after.at("CONFIG.TXT"), crlf(c.edited));
  }
}

// The keys of the generated settings: each of a line code of its own, and
// one a "rem" line of its own codes, so a setting can be switched off.
const std::vector<std::string> kKeys = {
    "AUHIDEMS", "BLINKC",  "BLRATE",   "BOITFONT", "BOLDFONT", "CLICKMOD", "COLORS",   "COLS",
    "COM1",     "COM2",    "CONFWARN", "COPYOPEN", "DOSVER",   "EURO",     "EVENSIZE", "FILTER83",
    "FONT",     "FRAME",   "GOTOCMD",  "ICON",     "ITALFONT", "KEYDELAY", "KEYINTER", "KEYMODE",
    "LINS",     "LPT1",    "LPT2",     "MOUSE",    "PADDING",  "SCALE",    "SPEAKER",  "STRIKOUT",
    "TEMPDIR",  "TIMEOUT", "TITLE",    "TOPWIN",   "TRANSWIN", "USEDRVS",  "WINDOW",   "XMEM"};

// Over generated folder pairs: the previous setup's file, the user's
// changes, a new setup's file. With --three-way, every setting the user
// changed keeps the user's line and every one the user never changed takes
// the new setup's.
TEST(ThreeWayTest, PropertyTheUsersSettingsStayAndTheRestTakeTheNewDefaults) {
  std::mt19937 random(1215);
  constexpr int kPairs = 500;
  InMemory m;
  // How often each side won where they differ: both must be common.
  int users_kept = 0, defaults_taken = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    std::vector<std::string> keys = kKeys;
    std::shuffle(keys.begin(), keys.end(), random);
    keys.resize(3 + random() % 20);
    std::map<std::string, std::string> previous, next, user;  // key -> line
    for (const std::string& key : keys) {
      const std::string value = std::to_string(random() % 4);
      previous[key] = (random() % 4 == 0 ? "rem " : "") + key + " = " + value;
      if (random() % 5 != 0) {  // some settings the new setup drops
        const int change = static_cast<int>(random() % 3);
        next[key] = change == 0   ? previous[key]
                    : change == 1 ? key + " = " + std::to_string(10 + random() % 4)
                                  : "rem " + key + " = " + value;
      }
    }
    // Settings only the new setup has.
    for (const std::string& key : kKeys)
      if (previous.count(key) == 0 && random() % 10 == 0) next[key] = key + " = new";
    std::vector<std::string> setup1, setup2;
    for (const auto& [key, line] : previous) setup1.push_back(line);
    for (const auto& [key, line] : next) setup2.push_back(line);
    // The first run on the previous setup's file (nothing carried), then
    // the user's changes to its result.
    m.files = {{"CONFIG.TXT", crlf(setup1)}, {"CONFIG.BAK", ""}};
    m.state_files = {};
    ASSERT_EQ(m.run(), 0) << m.err;
    ASSERT_EQ(m.files.at("CONFIG.TXT"), crlf(setup1));
    user = previous;
    for (const std::string& key : keys) {
      switch (random() % 4) {
        case 0:
          user[key] = key + " = user" + std::to_string(random() % 3);
          break;
        case 1:
          user[key] = user[key].rfind("rem ", 0) == 0 ? user[key].substr(4) : "rem " + user[key];
          break;
        default:
          break;
      }
    }
    std::vector<std::string> edited;
    for (const auto& [key, line] : user) edited.push_back(line);
    m.files["CONFIG.TXT"] = crlf(edited);
    m.setup_runs(crlf(setup2));
    ASSERT_EQ(m.run(/*three_way=*/true), 0) << m.err;

    std::map<std::string, std::string> result;
    for (const std::string& line : lines_of(m.files.at("CONFIG.TXT"))) {
      const std::string bare = line.rfind("rem ", 0) == 0 ? line.substr(4) : line;
      result[bare.substr(0, bare.find(' '))] = line;
    }
    for (const std::string& line : setup2) {
      const std::string bare = line.rfind("rem ", 0) == 0 ? line.substr(4) : line;
      const std::string key = bare.substr(0, bare.find(' '));
      const bool changed = user.count(key) != 0 && user[key] != previous[key];
      const std::string expect = user.count(key) == 0 ? line : changed ? user[key] : line;
      if (user.count(key) != 0 && user[key] != line) ++(changed ? users_kept : defaults_taken);
      EXPECT_EQ(result[key], expect)
          << "pair " << pair << ", " << key << (changed ? " (changed by the user)" : "");
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(users_kept, kPairs);
  EXPECT_GT(defaults_taken, kPairs);
}

// Over generated folders: a run, an edit of one output at random, another
// run, and one more: every line the user edited or added is in the
// output, and every line of the first result the user did not touch is
// still there; the other outputs are as the first run made them.
TEST(ThreeWayTest, PropertyAnEditSurvivesTheRerun) {
  std::mt19937 random(2026);
  constexpr int kFolders = 500;
  const char* const kOutputNames[] = {"CONFIG.TXT", "CONFIG_C.TXT", "AUTOEXEC.TXT"};
  InMemory m;
  std::map<std::string, int> edited_outputs;
  for (int n = 0; n < kFolders; ++n) {
    m.files = generated_folder(8 + static_cast<int>(random() % 40));
    m.state_files = {};
    ASSERT_EQ(m.run(), 0) << m.err;
    const Files first = m.files;
    const std::string output = kOutputNames[random() % 3];
    std::vector<std::string> lines = lines_of(first.at(output));
    std::multiset<std::string> touched;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = lines.empty() ? 0 : random() % lines.size();
      const std::string mine = "rem the user's " + std::to_string(n) + "." + std::to_string(e);
      switch (lines.empty() ? 0 : random() % 3) {
        case 0:
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), mine);
          break;
        case 1:
          touched.insert(lines[at]);
          lines[at] = lines[at] + " # changed " + std::to_string(e);
          break;
        default:
          touched.insert(lines[at]);
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
          continue;
      }
    }
    const std::string edited = crlf(lines);
    if (edited != first.at(output)) ++edited_outputs[output];
    m.files[output] = edited;
    // Two reruns, each with or without --three-way.
    for (int rerun = 0; rerun < 2; ++rerun) {
      ASSERT_EQ(m.run(random() % 4 == 0), 0) << m.err;
      const std::vector<std::string> now = lines_of(m.files.at(output));
      const std::multiset<std::string> now_set(now.begin(), now.end());
      for (const std::string& line : lines) {
        EXPECT_NE(now_set.count(line), 0u)
            << "folder " << n << ", rerun " << rerun << ", " << output << ": lost " << line;
      }
      for (const std::string& line : lines_of(first.at(output))) {
        if (touched.count(line) == 0) {
          EXPECT_NE(now_set.count(line), 0u)
              << "folder " << n << ", rerun " << rerun << ", " << output << ": lost " << line;
        }
      }
      for (const char* other : kOutputNames) {
        if (other != output) {
          EXPECT_EQ(m.files.at(other), first.at(other)) << "folder " << n;
        }
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  for (const char* output : kOutputNames) EXPECT_GT(edited_outputs[output], kFolders / 5) << output;
}

}  // namespace
}  // namespace confmerge::sweep
