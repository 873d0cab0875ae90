// The record of one run in the state folder, g<N>.record: what the run
// found (each output as it was, with the copy kept of it; the digests of
// CONFIG.BAK and AUTOEXEC.BAK as it read them), which kept files hold the
// setup's files it merged into, and what it wrote. It never says more than
// has happened:
//
//   the record is committed before the run replaces its first output, and
//   names the copies (committed before it) of every output as it was; a
//   "wrote NAME DIGEST" line is added and committed before each output is
//   replaced; "done" is added once the run has reached its end; --undo adds
//   "undone" once it has put back everything the run changed.
//
// Whether an output was replaced is then read from the disk: an output
// whose digest is the one the record says the run wrote there was replaced
// by it; one that still has its digest from before was not.
//
// The text is lines of words separated by single blanks; a path or a link's
// target is one word, with '%', blanks and control bytes written as %XX:
//
//   confmerge state 2
//   generation 3
//   program 1.1.0
//   folder /home/ann/dosbox
//   options -                   (the run's options that change the merge)
//   undo 2                      (what --undo puts back when this run
//                                replaced nothing: 0 for nothing)
//   read CONFIG.BAK 9f0c...     (32 hexadecimal digits, "absent" or
//   read AUTOEXEC.BAK absent     "unknown")
//   setup CONFIG.TXT g1.before.CONFIG.TXT 5be1...
//   before CONFIG.TXT file 0644 77a0... g3.before.CONFIG.TXT ours
//   before CONFIG_C.TXT absent
//   before AUTOEXEC.TXT link setup/AUTOEXEC.TXT 0d1e... g3.before.AUTOEXEC.TXT new
//   wrote CONFIG.TXT 41c2...
//   done
//
// A run that reached its end with a step given up (a failure answered
// Default: an output left as it was, an input read as empty) adds
// "incomplete" before "done": what it left is then no result a later run
// may take as already made.
//
// "ours": the output was, when the run found it, what the run before had
// written there. A link's digest and copy are of the file it led to ("-"
// when it led nowhere). An output that is neither a plain file nor a link
// (a folder) is "other": no run replaces it. One the run could not look at
// (another program held it) is "unseen", and the run leaves it alone; the
// digest it carries is what the run before left there ("-" for nothing),
// with the setup file that goes with it, so that the next run still knows
// the output when it is still that:
//   before CONFIG.TXT unseen 41c2...
//
// A last line without its line end was cut short by a crash as it was being
// added, and means nothing; any other line that does not read is a damaged
// record.
//
// The state of version 1.1.0 (UNDO, g<N>.record of lines "present 0644
// CONFIG.TXT ours", wrote.NAME, setup.NAME, folder) is read into the same
// form (state_store.h).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/digest.h"

namespace confmerge {

// An output as a run found it.
struct OutputBefore {
  enum class Kind { Absent, File, Link, Other, Unseen };
  Kind kind = Kind::Absent;
  unsigned mode = 0;             // a file's permission bits
  std::string link;              // what a link pointed at
  std::optional<Digest> digest;  // the bytes found (through a link); none when there were none
                                 // (unseen: what the run before left there)
  std::string copy;              // the state file holding those bytes; "" when none
  bool ours = false;             // it was what the run before had written
};

// What a run read of an input it only reads.
struct InputRead {
  enum class Kind { Absent, Read, Unknown };
  Kind kind = Kind::Unknown;
  Digest digest;  // when Read
};

// A kept setup file: the state file that holds it, and its digest.
struct SetupCopy {
  std::string file;
  Digest digest;
};

struct Record {
  long long generation = 0;
  std::string program;               // the version that wrote it
  std::string folder;                // the environment folder's real path
  std::vector<std::string> options;  // the run's options that change the merge
  long long undo = 0;                // --undo's generation if this run replaced nothing
  std::map<std::string, InputRead, std::less<>> read;       // CONFIG.BAK, AUTOEXEC.BAK
  std::map<std::string, SetupCopy, std::less<>> setup;      // CONFIG.TXT, AUTOEXEC.TXT
  std::map<std::string, OutputBefore, std::less<>> before;  // the three outputs
  std::map<std::string, Digest, std::less<>> wrote;         // outputs it was about to replace
  bool done = false;
  bool incomplete = false;  // a step was given up
  bool undone = false;
};

// The first line of every record of this form.
inline constexpr std::string_view kRecordMagic = "confmerge state 2";

// The record's text up to its "wrote" lines (which are added one at a time).
std::string record_text(const Record& record);
// The line added before an output is replaced, and the closing lines.
std::string wrote_line(std::string_view output, const Digest& digest);
inline constexpr std::string_view kDoneLine = "done\n";
inline constexpr std::string_view kIncompleteLine = "incomplete\n";
inline constexpr std::string_view kUndoneLine = "undone\n";

// Reads a record's text; false with *why (the first line that does not
// read, and how) when it is damaged.
bool parse_record(std::string_view text, Record* out, std::string* why);

// A path or target as one word of a record, and back (false when the word
// is not such a form).
std::string escape_word(std::string_view text);
bool unescape_word(std::string_view word, std::string* out);

}  // namespace confmerge
