// File services and the copy finish.
//
// The copy finish turns a temporary text file (lines, then one 0x1A) into
// the user's file: the bytes before the first 0x1A, nothing translated. No
// command interpreter is started; the copy is made here so that the user's
// file is replaced in one step:
//   1. read the temporary file up to its first 0x1A;
//   2. hold the target, when it exists, so that a file another program has
//      open is left alone (as the environment's own copy would refuse it);
//   3. write the bytes into a new hidden file beside the target, commit it;
//   4. rename it over the target, commit the folder.
// If any step fails the new file is removed, the target is as it was, and
// the failure is reported (a target another program holds is left alone
// without a word, as an input another program holds is read as empty).
#include "engine/file_services.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "engine/call_stack.h"
#include "engine/failure.h"
#include "platform/dos_error.h"
#include "platform/env.h"

namespace confmerge {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

struct CopyFinish {
  std::string_view temp;
  std::string_view target;
};

// "copy TEMP /A TARGET /B", the parts separated by single blanks.
bool parse_copy_finish(std::string_view line, CopyFinish* out) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t blank = line.find(' ', start);
    parts.push_back(line.substr(start, blank == std::string_view::npos ? blank : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  if (parts.size() != 5 || parts[0] != "copy" || parts[2] != "/A" || parts[4] != "/B" ||
      parts[1].empty() || parts[3].empty())
    return false;
  out->temp = parts[1];
  out->target = parts[3];
  return true;
}

// The temporary file's bytes before its first 0x1A; errno value or 0.
int read_text(platform::Env& env, std::string_view name, std::string* text) {
  int err = 0;
  std::unique_ptr<platform::File> in = env.open_shared(name, &err);
  if (!in) return err;
  std::vector<char> block(kBlock);
  for (std::uint64_t offset = 0;;) {
    platform::IoResult r = in->read_at(offset, block.data(), block.size());
    if (r.error != 0) return r.error;
    std::string_view got(block.data(), r.bytes);
    std::size_t eof = got.find('\x1a');
    text->append(got.substr(0, eof));
    if (eof != std::string_view::npos || r.bytes < block.size()) return 0;
    offset += r.bytes;
  }
}

// What stopped one attempt at the copy finish: the kind of failure (0 when
// none did) and the platform's error.
struct Outcome {
  int general = 0;
  int error = 0;
};

Outcome try_copy_finish(platform::Env& env, const CopyFinish& cmd) {
  std::string text;
  if (int err = read_text(env, cmd.temp, &text)) return {gen::kCreate, err};

  // Held from here until the rename: no other program can take the target
  // meanwhile. One that has it open now keeps it unchanged, and nothing is
  // said: the step is given up as for an input another program holds. A
  // symbolic link cannot be held; the rename replaces the link itself.
  int err = 0;
  std::unique_ptr<platform::File> held = env.open_exclusive(cmd.target, &err);
  if (!held && err == platform::kLockConflict) return {};
  if (!held && err != ENOENT && err != ELOOP) return {gen::kCreate, err};

  // A dot-file beside the target: hidden, and never a name of the user's.
  std::string fresh;
  fresh.reserve(cmd.target.size() + 7);
  fresh.append(".").append(cmd.target).append(".cmnew");
  std::unique_ptr<platform::File> out = env.create_beside(cmd.target, fresh, &err);
  if (!out) return {gen::kCreate, err};
  Outcome failed;
  if (!text.empty()) {
    platform::IoResult w = out->write_at(0, text.data(), text.size());
    if (w.bytes != text.size()) failed = {gen::kWrite, w.error != 0 ? w.error : ENOSPC};
  }
  if (failed.general == 0) {
    if (int e = out->sync()) failed = {gen::kWrite, e};
  }
  out.reset();
  if (failed.general == 0) {
    if (int e = env.rename_over(fresh, cmd.target))
      failed = {e == platform::kLockConflict ? 0 : gen::kCreate, e};
  }
  if (failed.general != 0 || failed.error != 0) {
    env.erase(fresh);
    return failed;
  }
  held.reset();
  // The new file is in place; committing the folder makes the rename last.
  if (int e = env.sync_folder()) return {gen::kWrite, e};
  return {};
}

// The copy finish, with its failures reported: the user's file was not
// replaced (or, after a failed commit of the folder, may not stay
// replaced), and the run must not look as if it had been. Retry tries the
// whole copy again; Default leaves the target as it is.
void copy_finish(Engine& db, const CopyFinish& cmd) {
  for (;;) {
    const Outcome outcome = try_copy_finish(db.env(), cmd);
    if (outcome.general == 0) return;
    const bool writing = outcome.general == gen::kWrite;
    FailureRecord f =
        make_failure(outcome.general, subsystem::kTextOut, writing ? 1011 : 1004, true, true);
    f.file_name = std::string(cmd.target);
    f.os_code = platform::dos_error(outcome.error, writing);
    if (db.raise(f) == Answer::Default) return;
  }
}

}  // namespace

bool FILE_EXISTS(Engine& db, std::string_view pattern) {
  Frame frame(db.calls(), "FILE_EXISTS");
  platform::FoundEntry e;
  int err = 0;
  return db.env().find_first(pattern, platform::Env::Admit::FilesOnly, &e, &err) && e.regular &&
         !e.hidden && !e.system;
}

int ERASE_FILE(Engine& db, std::string_view file_name) {
  Frame frame(db.calls(), "ERASE_FILE");
  return db.env().erase(file_name) ? 0 : -1;
}

void RUN_COMMAND(Engine& db, std::string_view command_line) {
  Frame frame(db.calls(), "RUN_COMMAND");
  CopyFinish cmd;
  if (parse_copy_finish(command_line, &cmd)) copy_finish(db, cmd);
}

}  // namespace confmerge
