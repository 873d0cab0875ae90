// File services and the copy finish.
//
// The copy finish turns a temporary text file (lines, then one 0x1A) into
// the user's file: the bytes before the 0x1A, nothing translated. No
// command interpreter is started; the copy is made here so that the user's
// file is replaced in one step:
//   1. take only a temporary file this run wrote completely (the run's
//      written files) and still as written: its length, its only 0x1A the
//      last byte; any other is torn or stale, and the target is kept;
//   2. hold the target, when it exists, so that a file another program has
//      open is left alone (as the environment's own copy would refuse it);
//   3. stream the bytes into a new hidden file beside the target (owner,
//      group and mode of the target), commit it;
//   4. rename it over the target, commit the folder.
// Steps 3 and 4 are the platform's one replace (platform/replace.h).
// If any step fails the new file is removed, the target is as it was, and
// the failure is reported; after Default the run records the target as
// kept. A target another program holds, and a temporary file that is not
// the result, are left alone without a word (the cause of the latter was
// reported when it happened).
#include "engine/file_services.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/call_stack.h"
#include "engine/failure.h"
#include "engine/written_files.h"
#include "platform/dos_error.h"
#include "platform/env.h"
#include "platform/replace.h"
#include "platform/writeback_ahead.h"

namespace confmerge {

namespace {

constexpr std::size_t kBlock = platform::kWriteBlock;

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

// What stopped one attempt at the copy finish.
struct Outcome {
  int general = 0;        // the kind of failure to report; 0 when none
  int error = 0;          // the platform's error
  bool kept = false;      // the target is left as it was, without a word
  bool replaced = false;  // the target was replaced; only its lasting is in doubt
};

Outcome kept() {
  Outcome o;
  o.kept = true;
  return o;
}

// Copies the temporary file's bytes before its 0x1A into `out`, a block at
// a time (a line of any length costs no more memory). The file must be
// exactly as this run wrote it: `length` bytes, its only 0x1A the last. One
// that is shorter (torn), longer or with an earlier 0x1A (stale, or written
// over by something else) is not the result: the target is kept.
Outcome copy_text(platform::File& in, platform::File& out, std::uint64_t length) {
  // Not cleared first: a small file touches only the pages it is read into.
  const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
  std::uint64_t offset = 0;
  bool ended = false;
  platform::WritebackAhead ahead(out);
  for (;;) {
    const platform::IoResult r = in.read_at(offset, block.get(), kBlock);
    if (r.error != 0) return {gen::kRead, r.error};
    if (offset + r.bytes > length) return kept();
    std::size_t data = r.bytes;
    if (const void* eof = std::memchr(block.get(), '\x1a', r.bytes)) {
      data = static_cast<std::size_t>(static_cast<const char*>(eof) - block.get());
      if (offset + data != length - 1) return kept();
      ended = true;
    }
    if (data > 0) {
      const platform::IoResult w = out.write_at(offset, block.get(), data);
      if (w.bytes != data) return {gen::kWrite, w.error != 0 ? w.error : ENOSPC};
      ahead.wrote(offset, offset + data);
    }
    offset += r.bytes;
    if (r.bytes < kBlock) break;
  }
  if (!ended || offset != length) return kept();
  return {};
}

Outcome try_copy_finish(Engine& db, const CopyFinish& cmd) {
  platform::Env& env = db.env();
  // Only a temporary file this run wrote to its end, from complete data,
  // is a result. Anything else of that name was given up when it was
  // written (and reported then) or was left by an earlier run.
  const WrittenFiles::Entry* known = db.written().find(cmd.temp);
  if (known == nullptr || !known->complete || known->length == 0) return kept();
  int err = 0;
  std::unique_ptr<platform::File> in = env.open_shared(cmd.temp, &err);
  if (!in) return {gen::kCreate, err};

  // Held from here until the rename: no other program can take the target
  // meanwhile. One that has it open now keeps it unchanged, and nothing is
  // said: the step is given up as for an input another program holds. A
  // symbolic link cannot be held; the rename replaces the link itself.
  std::unique_ptr<platform::File> held = env.open_exclusive(cmd.target, &err);
  if (!held && err == platform::kLockConflict) return kept();
  if (!held && err != ENOENT && err != ELOOP) return {gen::kCreate, err};

  // A dot-file beside the target: hidden, and never a name of the user's.
  std::string fresh;
  fresh.reserve(cmd.target.size() + 7);
  fresh.append(".").append(cmd.target).append(".cmnew");
  // The copy's own outcome, when it stops the replace (kStopped).
  constexpr int kStopped = -1;
  Outcome copied;
  const platform::Replaced replaced =
      platform::replace_file(env, cmd.target, fresh, [&](platform::File& out) {
        copied = copy_text(*in, out, known->length);
        in.reset();
        return copied.general != 0 || copied.kept ? kStopped : 0;
      });
  switch (replaced.failed) {
    case platform::ReplaceStep::None:
      return {};
    case platform::ReplaceStep::Create:
      return {gen::kCreate, replaced.error};
    case platform::ReplaceStep::Fill:
      return copied;
    case platform::ReplaceStep::Commit:
      return {gen::kWrite, replaced.error};
    case platform::ReplaceStep::Rename:
      // Another program took the target after all: it keeps it.
      if (replaced.error == platform::kLockConflict) return kept();
      return {gen::kCreate, replaced.error};
    case platform::ReplaceStep::CommitFolder:
      // The new file is in place; only its lasting is in doubt.
      return {gen::kWrite, replaced.error, false, true};
  }
  return {};
}

// The copy finish, with its failures reported: the user's file was not
// replaced (or, after a failed commit of the folder, may not stay
// replaced), and the run must not look as if it had been. Retry tries the
// whole copy again; Default leaves the target as it is.
void copy_finish(Engine& db, const CopyFinish& cmd) {
  for (;;) {
    const Outcome outcome = try_copy_finish(db, cmd);
    if (outcome.kept) {
      db.note_kept(std::string(cmd.target));
      return;
    }
    if (outcome.general == 0) return;
    const bool writing = outcome.general == gen::kWrite;
    const Failure& failure = outcome.general == gen::kRead ? textout::kRead
                             : writing                     ? textout::kWrite
                                                           : textout::kCreate;
    const About about{.file_name = cmd.target,
                      .os_code = platform::dos_error(outcome.error, writing)};
    if (db.raise(failure, kQuitRetryDefault, about) == Answer::Retry) continue;
    if (outcome.replaced)
      db.note_given_up();
    else
      db.note_kept(std::string(cmd.target));
    return;
  }
}

}  // namespace

bool FILE_EXISTS(Engine& db, std::string_view pattern) {
  Frame frame(db.calls(), "FILE_EXISTS");
  for (;;) {
    platform::FoundEntry e;
    int err = 0;
    const bool found =
        db.env().find_first(pattern, platform::Env::Admit::FilesOnly, &e, &err);
    if (err == 0) return found && e.regular && !e.hidden && !e.system;
    // A folder that cannot be listed says nothing about the file: taking
    // it as absent would skip work silently.
    const About about{.file_name = pattern, .os_code = platform::dos_error(err, false)};
    if (db.raise(folder::kListing, kQuitRetryDefault, about) == Answer::Retry) continue;
    db.note_given_up();
    return false;
  }
}

int ERASE_FILE(Engine& db, std::string_view file_name) {
  Frame frame(db.calls(), "ERASE_FILE");
  // Whether or not the file goes, what this run wrote there is no longer
  // to be used.
  db.written().forget(file_name);
  return db.env().erase(file_name) ? 0 : -1;
}

void RUN_COMMAND(Engine& db, std::string_view command_line) {
  Frame frame(db.calls(), "RUN_COMMAND");
  CopyFinish cmd;
  if (parse_copy_finish(command_line, &cmd)) copy_finish(db, cmd);
}

}  // namespace confmerge
