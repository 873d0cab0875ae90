// The real platform: POSIX calls on one folder.
//
// Decisions for Linux (the tool's files come from an environment with
// case-blind names, mandatory file sharing and a `copy` command):
// - Names: resolved as names.h says, once per Env: the entry read under a
//   name is the entry later replaced, under any spelling of it.
// - Read-only: a file with no write permission bit is neither opened for
//   writing, replaced nor erased, whoever runs the tool.
// - Exclusive access: a file held exclusively carries flock(LOCK_EX|LOCK_NB)
//   until closed; a shared read takes LOCK_SH|LOCK_NB. A lock held by another
//   process is the sharing violation (DOS error 32). An in-process table of
//   held files (by device and inode) refuses a second open by this process
//   as well, whatever the locks of its descriptors, and tells the replace
//   below which holds are the tool's own.
// - Erasing or replacing a file first takes LOCK_EX|LOCK_NB on it: a file
//   another program holds is left alone. A read-only file is not replaced;
//   a replaced file keeps its name in the folder and its permissions.
// - Names are resolved with one lookup when the exact entry exists, and by
//   reading the folder otherwise.
// - Work files are never created through a symbolic link: the old entry is
//   removed and the new file made with O_EXCL|O_NOFOLLOW. Every descriptor
//   is O_CLOEXEC.
// - The checks (Env::could_*) run the very checks of their calls, then ask
//   the kernel what the change itself would: the folder writable and
//   searchable for the user the file system sees (EACCES, EROFS), the
//   sticky bit, and the right to give a new file its target's owner. An
//   Env acting as its folder's owner (below) makes them with the owner's
//   rights, as it makes the calls.
// - Hidden files are dot-files; only regular files count as files.
// - The date is localtime() of now.
// - A folder's identity is its device and inode with its birth time
//   (statx's stx_btime), where the file system keeps one.
// - Root acting in a user's folder: an Env made with Rights::FolderOwner
//   whose folder belongs to another user, when the runner may act as any
//   user (root), makes each of its calls with that user's file-system
//   rights: setfsuid and setfsgid to the folder's owner and group, and the
//   owner's groups, around the call, and back to the runner's own after it.
//   What the owner could not read is not read, and what the run creates is
//   the owner's. Another Env (the state folder's) keeps the runner's own.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace confmerge::platform {

// Whose file-system rights an Env's calls are made with.
enum class Rights {
  Runner,       // the user running the program's own
  FolderOwner,  // the folder owner's, when the runner may act as any user
};

// An Env working in `folder` ("." for the current one). A folder that does
// not exist yet can be made with create_folder(); until then every call
// fails as the opening of the folder did.
std::unique_ptr<Env> make_posix_env(const std::string& folder = ".", Rights rights = Rights::Runner);

// Catches SIGINT, SIGTERM and SIGHUP for the whole process: the run is asked
// to end (Env::interrupted() names the signal) instead of being killed, so
// that it can close its tables and give the terminal back.
void catch_interrupts();

// Opens /dev/null on each of the standard descriptors 0 to 2 that is
// closed, so that no file the run opens takes one of their numbers (and
// gets the prompt or the failure text written into it). Called first.
void open_standard_descriptors();

// A write beyond the file-size limit then fails (EFBIG, reported as a full
// disk) instead of killing the process without a word.
void ignore_file_size_signal();

}  // namespace confmerge::platform
