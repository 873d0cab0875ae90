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
// If any step fails the new file is removed and the target is as it was.
#include "engine/file_services.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "engine/call_stack.h"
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

// The temporary file's bytes before its first 0x1A; false when it cannot be
// read.
bool read_text(platform::Env& env, std::string_view name, std::string* text) {
  int err = 0;
  std::unique_ptr<platform::File> in = env.open_shared(name, &err);
  if (!in) return false;
  std::vector<char> block(kBlock);
  for (std::uint64_t offset = 0;;) {
    platform::IoResult r = in->read_at(offset, block.data(), block.size());
    if (r.error != 0) return false;
    std::string_view got(block.data(), r.bytes);
    std::size_t eof = got.find('\x1a');
    text->append(got.substr(0, eof));
    if (eof != std::string_view::npos || r.bytes < block.size()) return true;
    offset += r.bytes;
  }
}

void copy_finish(platform::Env& env, const CopyFinish& cmd) {
  std::string text;
  if (!read_text(env, cmd.temp, &text)) return;

  // Held from here until the rename: no other program can take the target
  // meanwhile, and one that has it open now keeps it unchanged.
  int err = 0;
  std::unique_ptr<platform::File> held = env.open_exclusive(cmd.target, &err);
  if (!held && err != ENOENT) return;

  // A dot-file beside the target: hidden, and never a name of the user's.
  std::string fresh;
  fresh.reserve(cmd.target.size() + 7);
  fresh.append(".").append(cmd.target).append(".cmnew");
  std::unique_ptr<platform::File> out = env.create_exclusive(fresh, &err);
  if (!out) return;
  bool ok = text.empty() || out->write_at(0, text.data(), text.size()).bytes == text.size();
  ok = ok && out->sync() == 0;
  out.reset();
  ok = ok && env.rename_over(fresh, cmd.target) == 0;
  if (!ok) {
    env.erase(fresh);
    return;
  }
  held.reset();
  // The rename is done; a folder that cannot be committed leaves nothing to
  // undo.
  env.sync_folder();
}

}  // namespace

bool FILE_EXISTS(Engine& db, std::string_view pattern) {
  Frame frame(db.calls(), "FILE_EXISTS");
  platform::FoundEntry e;
  return db.env().find_first(pattern, platform::Env::Admit::FilesOnly, &e) && e.regular &&
         !e.hidden && !e.system;
}

int ERASE_FILE(Engine& db, std::string_view file_name) {
  Frame frame(db.calls(), "ERASE_FILE");
  return db.env().erase(file_name) ? 0 : -1;
}

void RUN_COMMAND(Engine& db, std::string_view command_line) {
  Frame frame(db.calls(), "RUN_COMMAND");
  CopyFinish cmd;
  if (parse_copy_finish(command_line, &cmd)) copy_finish(db.env(), cmd);
}

}  // namespace confmerge
