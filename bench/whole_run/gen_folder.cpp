// gen_folder: writes a realistic folder of configuration files for the
// whole-run benchmark, the same bytes for the same arguments on every
// machine.
//
//   gen_folder FOLDER LINES            CONFIG.BAK and CONFIG.TXT of about
//                                      LINES lines each (CONFIG.TXT never
//                                      more than LINES), and an AUTOEXEC.BAK
//                                      and AUTOEXEC.TXT pair of about 200
//                                      lines with all four section markers
//   gen_folder FOLDER LINES --huge-config BYTES
//                                      the same folder, but CONFIG.TXT is
//                                      one line of BYTES bytes, written as a
//                                      stream in constant memory
//   gen_folder FOLDER LINES --pad CHARS
//                                      every configuration line padded to
//                                      about CHARS characters (a comment of
//                                      words after the setting; a blank line
//                                      with blanks)
//   gen_folder FOLDER LINES --unknown-keys
//                                      every configuration line keyed by the
//                                      user's own programs: no setting rule
//                                      knows any of them
//
// The configuration files mix what users' files hold: active settings of
// many keys in several spacings, settings switched off with "rem" or "#" in
// their various spellings ("rem COLS = 80", "REM   COLS=80", "remCOLS=80",
// "# COLS = 80", "#COLS=80", lower case), "#" and "##" comments, "rem #"
// notes, marked blocks ("#[" ... "]#"), the old spellings that the merge
// converts, and blank lines. The old and new file draw their keys from one
// pool, so most settings occur in both, with different values and order.
//
// Randomness is a fixed splitmix64 stream (no library distribution, whose
// output may differ between standard libraries).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (n > 0); the tiny modulo bias does not matter here.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// The settings the environment knows, and some of each kind of value.
const char* const kKnownKeys[] = {
    "AUHIDEMS", "AUTOEXEC", "BLINKC",   "BLRATE",   "BOITFONT", "BOLDFONT", "CLICKMOD", "COLORS",
    "COLS",     "COM1",     "COM2",     "COM3",     "COM4",     "COM5",     "COM6",     "COM7",
    "COM8",     "COM9",     "CONFWARN", "COPYOPEN", "DOSVER",   "EURO",     "EVENSIZE", "FILTER83",
    "FONT",     "FRAME",    "GOTOCMD",  "ICON",     "ITALFONT", "KEYDELAY", "KEYINTER", "KEYMODE",
    "LFN",      "LINS",     "LOW",      "LPT1",     "LPT2",     "LPT3",     "LPT4",     "LPT5",
    "LPT6",     "LPT7",     "LPT8",     "LPT9",     "MOUSE",    "PADDING",  "SCALE",    "SCRCHG",
    "SCREEN",   "SHEL4DOS", "SHORTCUT", "SHOWITAL", "SMALLCLR", "SPACELOW", "SPEAKER",  "STRIKOUT",
    "SUBPSCR",  "SYNCTIME", "SYSICONS", "SYSCLOSE", "TEMPDIR",  "TIMEOUT",  "TITLE",    "TOPWIN",
    "TRANSWIN", "USEDRVS",  "VGAFIXMS", "WHEELMOD", "WINDOW",   "WINKEY",   "WINRUN",   "WP",
    "XMEM",
};
constexpr std::size_t kKnownCount = sizeof kKnownKeys / sizeof kKnownKeys[0];

const char* const kWords[] = {"printer", "screen", "memory", "mouse",  "keyboard", "fonts",
                              "drives",  "shell",  "window", "colors", "network",  "sound",
                              "check",   "later",  "old",    "value",  "setup",    "test"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

// What a folder's configuration files are made of.
struct Shape {
  std::size_t pad = 0;  // pad every line to about this many characters
  bool unknown_keys = false;
};

// The pool of keys: the known ones (unless the shape wants none), then keys
// of the user's own programs, whose first four letters make many distinct
// line codes.
std::vector<std::string> key_pool(std::size_t lines, const Shape& shape) {
  std::vector<std::string> pool;
  if (!shape.unknown_keys) pool.assign(kKnownKeys, kKnownKeys + kKnownCount);
  const std::size_t own = lines / 6 + 8;
  for (std::size_t i = 0; i < own; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%c%c%02zu%s", static_cast<char>('A' + i % 26),
                  static_cast<char>('A' + (i / 26) % 26), (i / 676) % 100,
                  (i % 3 == 0) ? "OPT" : (i % 3 == 1 ? "PATH" : "MODE"));
    pool.emplace_back(key);
  }
  return pool;
}

std::string value(Rng& rng) {
  switch (rng.below(6)) {
    case 0:
      return std::to_string(rng.below(1000));
    case 1:
      return rng.chance(50) ? "ON" : "OFF";
    case 2: {
      std::string v = "C:\\";
      for (std::size_t i = 0, n = 1 + rng.below(3); i < n; ++i) {
        std::string w = kWords[rng.below(kWordCount)];
        for (char& c : w) c = static_cast<char>(c - 32);
        v += w + (i + 1 < n ? "\\" : "");
      }
      return v;
    }
    case 3:
      return "\"print /q %" + std::to_string(1 + rng.below(3)) + "\"";
    case 4:
      return std::to_string(rng.below(100)) + "," + std::to_string(rng.below(100));
    default: {
      std::string w = kWords[rng.below(kWordCount)];
      w[0] = static_cast<char>(w[0] - 32);
      return w;
    }
  }
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string words(Rng& rng, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += ' ';
    s += kWords[rng.below(kWordCount)];
  }
  return s;
}

// An active setting line in one of the spacings users write.
std::string active(Rng& rng, const std::string& key) {
  switch (rng.below(5)) {
    case 0:
      return key + "=" + value(rng);
    case 1:
      return "  " + key + " = " + value(rng);
    default:
      return key + " = " + value(rng);
  }
}

// A switched-off setting, in the spellings users and setup programs write.
std::string switched_off(Rng& rng, const std::string& key) {
  switch (rng.below(9)) {
    case 0:
      return "REM   " + key + "=" + value(rng);
    case 1:
      return "rem" + key + "=" + value(rng);
    case 2:
      return "rem " + lower(key) + " = " + value(rng);
    case 3:
      return "# " + key + " = " + value(rng);
    case 4:
      return "#" + key + "=" + value(rng);
    case 5:
      return "Rem " + key + " = " + value(rng);
    default:
      return "rem " + key + " = " + value(rng);
  }
}

// A line padded to about `pad` characters (never beyond the 999 a line table
// keeps): words after a setting or comment, blanks on a blank line.
std::string padded(Rng& rng, std::string line, std::size_t pad) {
  const std::size_t target = std::min<std::size_t>(pad - std::min<std::size_t>(pad, 20) + rng.below(41), 999);
  if (line.size() >= target) return line;
  if (line.empty()) return std::string(target, ' ');
  line += " ;";
  while (line.size() < target) line += " " + std::string(kWords[rng.below(kWordCount)]);
  line.resize(target);
  return line;
}

// The lines of one configuration file, at most `lines` of them.
std::vector<std::string> config_lines(std::size_t lines, const std::vector<std::string>& pool,
                                      std::uint64_t seed, bool old_file, const Shape& shape) {
  Rng rng(seed);
  std::vector<std::string> out;
  out.reserve(lines);
  out.push_back(old_file ? "rem My settings, kept by hand since the first install"
                         : "rem Configuration generated by Ombrelin setup");
  out.push_back("rem A line beginning with \"rem\" is switched off.");
  // Walk the pool in a mostly steady order (as generated files list their
  // settings), with jumps, so the two files share most keys in another order.
  std::size_t at = rng.below(pool.size());
  while (out.size() < lines) {
    const std::size_t roll = rng.below(100);
    const std::string& key = pool[at];
    at = rng.chance(85) ? (at + 1) % pool.size() : rng.below(pool.size());
    if (roll < 46) {
      out.push_back(active(rng, key));
    } else if (roll < 66) {
      out.push_back(switched_off(rng, key));
    } else if (roll < 72) {
      out.push_back("# " + words(rng, 2 + rng.below(4)));
    } else if (roll < 74) {
      out.push_back("## " + words(rng, 2 + rng.below(3)));
    } else if (roll < 75) {
      out.push_back(rng.chance(50) ? "rem # " + words(rng, 3) : "#");
    } else if (roll < 81) {
      out.push_back("rem " + words(rng, 1 + rng.below(5)));
    } else if (roll < 91) {
      out.push_back("");
    } else if (roll < 93 && shape.unknown_keys) {
      out.push_back(active(rng, key));
    } else if (roll < 93) {
      // The old spellings of two settings, which the merge converts.
      static const char* const kOldForms[] = {"SYSICONS = OFF", "SYSICONS=ON", "SHELL4DOS = ON",
                                              "shell4dos = off"};
      out.push_back(kOldForms[rng.below(4)]);
    } else if (roll < 95 && out.size() + 4 <= lines) {
      // A marked block: the setup's internals, or the user's experiments.
      out.push_back(old_file ? "#[ experiments, not for the next setup"
                             : "#[ Setup internals: do not change");
      const std::size_t inner = 1 + rng.below(5);
      for (std::size_t i = 0; i < inner && out.size() + 1 < lines; ++i)
        out.push_back(active(rng, pool[rng.below(pool.size())]));
      out.push_back("]#");
    } else if (shape.unknown_keys) {
      out.push_back("rem " + pool[rng.below(pool.size())] + " " + words(rng, 1 + rng.below(3)));
    } else {
      out.push_back("rem " + std::string(kKnownKeys[rng.below(kKnownCount)]) + " " +
                    words(rng, 1 + rng.below(3)));
    }
  }
  out.resize(lines);
  if (shape.pad > 0) {
    Rng pad_rng(seed ^ 0x5A5A);
    for (std::string& l : out) l = padded(pad_rng, std::move(l), shape.pad);
  }
  return out;
}

// The start-up script: about 200 lines with the four section markers.
std::vector<std::string> autoexec_lines(std::uint64_t seed, bool old_file) {
  Rng rng(seed);
  std::vector<std::string> out;
  const std::string by = old_file ? "by an earlier setup" : "by Ombrelin setup";
  const std::string home = old_file ? "C:\\OMBRELIN" : "C:\\OMBRELIN\\V2";
  auto some = [&](std::size_t n, const char* what) {
    for (std::size_t i = 0; i < n; ++i) {
      switch (rng.below(5)) {
        case 0:
          out.push_back("SET " + lower(std::string(what)) + std::to_string(i) + "=" + value(rng));
          break;
        case 1:
          out.push_back("rem " + words(rng, 2 + rng.below(4)));
          break;
        case 2:
          out.push_back("CALL " + home + "\\BIN\\" + std::string(what) + std::to_string(i) + ".BAT");
          break;
        case 3:
          out.push_back("");
          break;
        default:
          out.push_back("echo " + words(rng, 1 + rng.below(4)) + "   ");  // trailing blanks
      }
    }
  };
  out.push_back("@echo off");
  out.push_back(old_file ? "prompt $P$G" : "rem Start-up script generated by Ombrelin setup");
  some(30, "START");
  out.push_back("rem Drive assignments generated " + by);
  for (int d = 0; d < 24; ++d) {
    const char letter = static_cast<char>('C' + d);
    out.push_back("USEDRIVE " + std::string(1, letter) + ": " + home + "\\DRIVE_" +
                  std::string(1, letter));
  }
  out.push_back("rem Path statement generated " + by);
  out.push_back("SET PATH=" + home + "\\DOS;" + home + "\\BIN;C:\\UTIL");
  some(40, "PATH");
  out.push_back("rem Set FreeDos keyboard layout support");
  out.push_back(old_file ? "KEYB FI,850,C:\\DOS\\KEYBOARD.SYS" : "KEYB US,437," + home + "\\DOS\\KEYBOARD.SYS");
  out.push_back("MODE CON CODEPAGE SELECT=850");
  out.push_back("rem Use EMSMagic to provide 4 MB of EMS memory to Tavelor");
  out.push_back(home + "\\BIN\\EMSMAGIC.COM /M4");
  some(200 - out.size() - 1, "TAIL");
  out.push_back(old_file ? "CALL C:\\UTIL\\MYTOOLS.BAT" : home + "\\BIN\\HELLO.COM");
  return out;
}

class Output {
 public:
  explicit Output(const std::string& path) : f_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (!f_) fail();
  }
  ~Output() {
    if (f_ && std::fclose(f_) != 0) fail();
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  void put(std::string_view s) {
    if (std::fwrite(s.data(), 1, s.size(), f_) != s.size()) fail();
  }

 private:
  [[noreturn]] void fail() {
    std::perror(path_.c_str());
    std::exit(2);
  }
  std::FILE* f_;
  std::string path_;
};

void write_lines(const std::string& path, const std::vector<std::string>& lines) {
  Output out(path);
  for (const std::string& l : lines) {
    out.put(l);
    out.put("\r\n");
  }
}

// One line of `bytes` bytes (settings-like text, no line end inside), then
// CR LF, written a block at a time.
void write_huge_line(const std::string& path, std::uint64_t bytes) {
  Output out(path);
  std::string block;
  Rng rng(99);
  while (block.size() < (1u << 20)) block += active(rng, "XMEM") + "; ";
  for (std::uint64_t left = bytes; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    out.put(std::string_view(block.data(), n));
    left -= n;
  }
  out.put("\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  const bool huge = argc == 5 && std::strcmp(argv[3], "--huge-config") == 0;
  Shape shape;
  if (argc == 5 && std::strcmp(argv[3], "--pad") == 0) {
    shape.pad = std::strtoull(argv[4], nullptr, 10);
    if (shape.pad < 1 || shape.pad > 999) {
      std::fprintf(stderr, "%s: CHARS must be 1 to 999\n", argv[0]);
      return 2;
    }
  }
  if (argc == 4 && std::strcmp(argv[3], "--unknown-keys") == 0) shape.unknown_keys = true;
  if (argc != 3 && !huge && shape.pad == 0 && !shape.unknown_keys) {
    std::fprintf(stderr, "usage: %s FOLDER LINES [--huge-config BYTES | --pad CHARS | --unknown-keys]\n",
                 argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::size_t lines = std::strtoull(argv[2], nullptr, 10);
  if (lines < 10 || lines > 9999) {
    std::fprintf(stderr, "%s: LINES must be 10 to 9999\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> pool = key_pool(lines, shape);
  write_lines(folder + "/CONFIG.BAK", config_lines(lines, pool, 1000 + lines, true, shape));
  if (huge)
    write_huge_line(folder + "/CONFIG.TXT", std::strtoull(argv[4], nullptr, 10));
  else
    write_lines(folder + "/CONFIG.TXT", config_lines(lines, pool, 2000 + lines, false, shape));
  write_lines(folder + "/AUTOEXEC.BAK", autoexec_lines(3000, true));
  write_lines(folder + "/AUTOEXEC.TXT", autoexec_lines(4000, false));
  return 0;
}
