#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_error.h"
#include "platform/mem_env.h"
#include "platform/posix_env.h"
#include "support/locking_child.h"
#include "support/test_support.h"

namespace confmerge::platform {
namespace {

using confmerge::testing::LockingChild;
using confmerge::testing::ScratchDir;

std::string read_all(File& f) {
  int err = 0;
  std::int64_t len = f.length(&err);
  EXPECT_EQ(err, 0);
  std::string bytes(static_cast<std::size_t>(len), '\0');
  IoResult r = f.read_at(0, bytes.data(), bytes.size());
  EXPECT_EQ(r.error, 0);
  bytes.resize(r.bytes);
  return bytes;
}

void write_all(File& f, const std::string& bytes) {
  IoResult r = f.write_at(0, bytes.data(), bytes.size());
  ASSERT_EQ(r.error, 0);
  ASSERT_EQ(r.bytes, bytes.size());
}

class PosixEnvTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::unique_ptr<Env> env = make_posix_env(dir.path());
  int err = -1;
};

TEST_F(PosixEnvTest, FileReadWriteLengthTruncate) {
  auto f = env->create_exclusive("t.dbf", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(err, 0);
  write_all(*f, "hello world");
  EXPECT_EQ(f->write_at(20, "!", 1).bytes, 1u);  // past the end: a gap of zeros
  EXPECT_EQ(f->length(&err), 21);
  char buf[8];
  IoResult r = f->read_at(18, buf, sizeof buf);  // short only at the end
  EXPECT_EQ(r.bytes, 3u);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(std::string(buf, 3), std::string("\0\0!", 3));
  EXPECT_EQ(f->truncate(5), 0);
  EXPECT_EQ(f->sync(), 0);
  EXPECT_EQ(read_all(*f), "hello");
  f.reset();
  EXPECT_EQ(dir.read("t.dbf"), "hello");
}

// A copy moves every byte from its offset to the source's end, each to the
// same offset: between two files of this platform (the kernel's copy) and
// into a file of another kind (reads and writes).
TEST_F(PosixEnvTest, CopyMovesEveryByteFromItsOffsetToTheEnd) {
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i * 7 % 26);
  dir.write("src.txt", bytes);
  dir.write("empty.txt", "");
  auto src = env->open_shared("src.txt", &err);
  auto empty = env->open_shared("empty.txt", &err);
  ASSERT_TRUE(src && empty);
  MemEnv mem;
  struct Case {
    File* from;
    std::uint64_t offset;
    bool into_mem;
    std::string want;
  };
  const Case cases[] = {
      {src.get(), 0, false, bytes},
      {src.get(), 70001, false, std::string(70001, '-') + bytes.substr(70001)},
      {src.get(), 0, true, bytes},
      {src.get(), 131072, true, std::string(131072, '-') + bytes.substr(131072)},
      {empty.get(), 0, false, ""},
      {src.get(), bytes.size(), false, std::string(bytes.size(), '-')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + (c.into_mem ? " into memory" : ""));
    std::unique_ptr<File> to = c.into_mem ? mem.create_exclusive("to", &err)
                                          : env->create_exclusive("to.txt", &err);
    ASSERT_TRUE(to);
    write_all(*to, std::string(c.offset, '-'));
    bool read_failed = true;
    const IoResult r = c.from->copy_to(*to, c.offset, &read_failed);
    EXPECT_EQ(r.error, 0);
    EXPECT_FALSE(read_failed);
    EXPECT_EQ(r.bytes, c.want.size() - c.offset);
    EXPECT_EQ(read_all(*to), c.want);
  }
}

TEST_F(PosixEnvTest, NamesResolveWithoutRegardToCase) {
  dir.write("config.TXT", "old settings");
  dir.write("CONFIG.BAK", "B1");
  dir.write("config.bak", "b2");
  // Exact spelling first; once resolved, every spelling of the name means
  // that entry for the rest of the run, even where another spelling is
  // exact.
  auto f = env->open_shared("config.bak", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(read_all(*f), "b2");
  for (const char* spelling : {"Config.Bak", "CONFIG.BAK"}) {
    f = env->open_shared(spelling, &err);
    ASSERT_TRUE(f) << spelling;
    EXPECT_EQ(read_all(*f), "b2") << spelling;
  }
  f.reset();
  // Without an exact entry: the byte-order first of the folded matches.
  auto fresh = make_posix_env(dir.path());
  f = fresh->open_shared("Config.Bak", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(read_all(*f), "B1");
  f.reset();

  // Replacing keeps the entry's spelling and starts empty.
  f = env->create_exclusive("CONFIG.TXT", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(read_all(*f), "");
  write_all(*f, "new");
  f.reset();
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"CONFIG.BAK", "config.TXT", "config.bak"}));
  EXPECT_EQ(dir.read("config.TXT"), "new");

  // A new file takes the name as given.
  f = env->create_exclusive("CONFIG_C.TXT", &err);
  ASSERT_TRUE(f);
  f.reset();
  EXPECT_TRUE(dir.exists("CONFIG_C.TXT"));

  // Erase and rename resolve the same way; the target keeps its spelling.
  f = env->create_exclusive(".tmp", &err);
  ASSERT_TRUE(f) << err;
  write_all(*f, "fresh");
  f.reset();
  EXPECT_EQ(env->rename_over(".TMP", "CONFIG.txt"), 0);
  EXPECT_EQ(dir.read("config.TXT"), "fresh");
  EXPECT_FALSE(dir.exists(".tmp"));
  EXPECT_EQ(env->sync_folder(), 0);
  EXPECT_TRUE(env->erase("CONFIG_c.txt"));
  EXPECT_FALSE(dir.exists("CONFIG_C.TXT"));
}

// The folder is read once, at the first name it holds in no spelling as
// given; what the Env makes, renames and erases afterwards is found under
// every spelling as if the folder were read again.
TEST_F(PosixEnvTest, EntriesTheEnvChangesResolveWithoutReadingTheFolderAgain) {
  dir.write("CONFIG.BAK", "bak");
  auto f = env->open_shared("config.bak", &err);  // the folder is read here
  ASSERT_TRUE(f) << err;
  f.reset();
  f = env->create_exclusive("Work.DBF", &err);
  ASSERT_TRUE(f) << err;
  write_all(*f, "w");
  f.reset();
  f = env->open_shared("WORK.dbf", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(read_all(*f), "w");
  f.reset();

  ASSERT_EQ(env->rename_over("work.dbf", "Other.Dbf"), 0);
  EXPECT_FALSE(env->open_shared("WORK.DBF", &err));
  EXPECT_EQ(err, ENOENT);
  f = env->open_shared("OTHER.DBF", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(read_all(*f), "w");
  f.reset();

  // Erased and made again, a name keeps the spelling it resolved to.
  EXPECT_TRUE(env->erase("other.dbf"));
  f = env->create_exclusive("other.DBF", &err);
  ASSERT_TRUE(f) << err;
  f.reset();
  f = env->create_exclusive("OTHER.dbf", &err);
  ASSERT_TRUE(f) << err;
  f.reset();
  ASSERT_EQ(env->make_link("CONFIG.BAK", "Link.Txt"), 0);
  std::string target;
  EXPECT_EQ(env->read_link("LINK.TXT", &target), 0);
  EXPECT_EQ(target, "CONFIG.BAK");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"CONFIG.BAK", "Link.Txt", "Other.Dbf"}));
}

// The entry read under a name is the one replaced under any spelling of it,
// even where the folder would resolve that spelling to another entry.
TEST_F(PosixEnvTest, NameReadIsTheNameReplaced) {
  dir.write("config.TXT", "read");
  dir.write("Config.txt", "other");  // byte order puts this one first
  dir.write("new", "merged");
  auto f = env->open_shared("config.TXT", &err);
  ASSERT_TRUE(f) << err;
  f.reset();
  EXPECT_EQ(env->rename_over("new", "CONFIG.TXT"), 0);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"Config.txt", "config.TXT"}));
  EXPECT_EQ(dir.read("config.TXT"), "merged");
  EXPECT_EQ(dir.read("Config.txt"), "other");

  // A run that has read nothing yet takes the byte-order first.
  dir.write("new", "again");
  auto fresh = make_posix_env(dir.path());
  EXPECT_EQ(fresh->rename_over("new", "CONFIG.TXT"), 0);
  EXPECT_EQ(dir.read("Config.txt"), "again");
  EXPECT_EQ(dir.read("config.TXT"), "merged");
}

TEST_F(PosixEnvTest, FolderLockAdmitsOneRunAndLeavesNothing) {
  dir.write("CONFIG.TXT", "x");
  const auto before = dir.list();
  auto lock = env->lock_folder(&err);
  ASSERT_TRUE(lock) << err;
  EXPECT_EQ(err, 0);

  auto other = make_posix_env(dir.path());
  EXPECT_FALSE(other->lock_folder(&err));
  EXPECT_EQ(err, kLockConflict);
  EXPECT_FALSE(env->lock_folder(&err)) << "a second lock of the same Env";
  EXPECT_EQ(err, kLockConflict);
  {
    LockingChild child(dir.path(), LOCK_EX | LOCK_NB);
    EXPECT_FALSE(child.locked()) << "another process took the folder";
  }
  EXPECT_EQ(dir.list(), before);

  // The lock lasts as long as its object, not as long as its Env.
  env.reset();
  EXPECT_FALSE(other->lock_folder(&err));
  lock.reset();
  auto second = other->lock_folder(&err);
  EXPECT_TRUE(second) << err;
  second.reset();

  // Another process's hold is a conflict too.
  LockingChild child(dir.path(), LOCK_EX | LOCK_NB);
  ASSERT_TRUE(child.locked());
  EXPECT_FALSE(other->lock_folder(&err));
  EXPECT_EQ(dos_error(err), 32);
  EXPECT_EQ(dir.list(), before);
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(PosixEnvTest, WorkFilesAreTheOwnersAlone) {
  dir.write("conf_old.dbf", "old");
  ASSERT_EQ(chmod(dir.file("conf_old.dbf").c_str(), 0666), 0);
  for (const char* name : {"conf_old.dbf", "conf_new.dbf"}) {  // replaced and new
    auto f = env->create_exclusive(name, &err);
    ASSERT_TRUE(f) << name << " " << err;
    EXPECT_EQ(mode_of(dir.file(name)), 0600u) << name;
  }
}

// A file without a write bit is the environment's read-only file: kept,
// also when the tool runs as root (which the permission bits would not stop).
TEST_F(PosixEnvTest, ReadOnlyFileIsKeptForEveryUser) {
  dir.write("conf_old.dbf", "user's");
  dir.write("new", "replacement");
  ASSERT_EQ(chmod(dir.file("conf_old.dbf").c_str(), 0444), 0);
  EXPECT_FALSE(env->create_exclusive("CONF_OLD.DBF", &err));
  EXPECT_EQ(err, EACCES);
  EXPECT_FALSE(env->open_exclusive("conf_old.dbf", &err));
  EXPECT_EQ(err, EACCES);
  EXPECT_FALSE(env->create_beside("conf_old.dbf", ".conf_old.dbf.new", &err));
  EXPECT_EQ(err, EACCES);
  EXPECT_FALSE(env->erase("conf_old.dbf"));
  EXPECT_EQ(env->rename_over("new", "conf_old.dbf"), EACCES);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"conf_old.dbf", "new"}));
  EXPECT_EQ(dir.read("conf_old.dbf"), "user's");
  // Reading it is fine.
  auto f = env->open_shared("conf_old.dbf", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(read_all(*f), "user's");
}

// Runs `body` in a child process under another user; its exit status.
template <typename Body>
int as_user(uid_t uid, gid_t gid, Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(gid) != 0 || setuid(uid) != 0) _exit(100);
    _exit(body());
  }
  int status = -1;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(PosixEnvTest, ReplacementKeepsTheTargetsOwnerGroupAndMode) {
  dir.write("CONFIG.TXT", "old");
  ASSERT_EQ(chmod(dir.file("CONFIG.TXT").c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.file("CONFIG.TXT").c_str(), 4242, 4343), 0);
  }
  struct stat target;
  ASSERT_EQ(stat(dir.file("CONFIG.TXT").c_str(), &target), 0);

  auto f = env->create_beside("config.txt", ".CONFIG.TXT.new", &err);
  ASSERT_TRUE(f) << err;
  // Before a byte is written.
  struct stat st;
  ASSERT_EQ(lstat(dir.file(".CONFIG.TXT.new").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, target.st_uid);
  EXPECT_EQ(st.st_gid, target.st_gid);
  if (!root) GTEST_SKIP() << "a target of another owner needs root";
}

TEST_F(PosixEnvTest, ReplacementThatCannotKeepTheOwnerLeavesNoFile) {
  if (geteuid() != 0) GTEST_SKIP() << "a target of another owner needs root";
  dir.write("CONFIG.TXT", "old");
  ASSERT_EQ(chown(dir.file("CONFIG.TXT").c_str(), 4343, 4343), 0);
  ASSERT_EQ(chown(dir.path().c_str(), 4242, 4242), 0);
  const std::string folder = dir.path();
  const int status = as_user(4242, 4242, [&folder] {
    auto env = make_posix_env(folder);
    int e = 0;
    auto f = env->create_beside("CONFIG.TXT", ".CONFIG.TXT.new", &e);
    return f ? 1 : e == EPERM ? 0 : 2;
  });
  EXPECT_EQ(status, 0) << "1: created, 2: another error, 100: no such user";
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"CONFIG.TXT"}));
}

// Without a target, the new output gets the user's default mode, never more
// open than the most private input read; the run's own work files are no
// input.
TEST(PosixEnvModeTest, NewOutputIsNoMoreOpenThanItsInputs) {
  struct Case {
    mode_t input;
    mode_t output;
  };
  const mode_t saved = umask(022);
  for (const Case& c : {Case{0644, 0644}, Case{0640, 0640}, Case{0600, 0600}, Case{0604, 0604},
                        Case{0444, 0644}}) {
    ScratchDir dir;
    dir.write("CONFIG.BAK", "old");
    ASSERT_EQ(chmod(dir.file("CONFIG.BAK").c_str(), c.input), 0);
    auto env = make_posix_env(dir.path());
    int err = 0;
    // A work file made and read back (0600) first: it must not count.
    auto work = env->create_exclusive("CONFIG.TMP", &err);
    ASSERT_TRUE(work) << err;
    work.reset();
    ASSERT_TRUE(env->open_shared("config.tmp", &err)) << err;
    ASSERT_TRUE(env->open_shared("config.bak", &err)) << err;
    auto f = env->create_beside("CONFIG_C.TXT", ".CONFIG_C.TXT.new", &err);
    ASSERT_TRUE(f) << err;
    EXPECT_EQ(mode_of(dir.file(".CONFIG_C.TXT.new")), c.output) << std::oct << c.input;
  }
  umask(saved);
}

// A folder that can no longer be listed (here: removed while the run has
// it open; Linux refuses to list a removed folder on every file system) is a
// failure, not an absence.
TEST(PosixEnvFolderTest, FolderThatCannotBeListedIsAFailure) {
  ScratchDir parent;
  const std::string folder = parent.file("run");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  auto env = make_posix_env(folder);
  int err = 0;
  auto f = env->create_exclusive("CONFIG.TXT", &err);
  ASSERT_TRUE(f) << err;
  f.reset();
  FoundEntry e;
  ASSERT_TRUE(env->find_first("config.*", Env::Admit::FilesOnly, &e, &err));
  EXPECT_EQ(err, 0);

  ASSERT_EQ(unlink((folder + "/CONFIG.TXT").c_str()), 0);
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  err = 0;
  EXPECT_FALSE(env->find_first("config.*", Env::Admit::FilesOnly, &e, &err));
  EXPECT_NE(err, 0);
  // A listing that works but finds nothing is no failure.
  ScratchDir empty;
  auto other = make_posix_env(empty.path());
  err = -1;
  EXPECT_FALSE(other->find_first("config.*", Env::Admit::FilesOnly, &e, &err));
  EXPECT_EQ(err, 0);
}

TEST_F(PosixEnvTest, PlantedSymlinkIsReplacedNotFollowed) {
  ScratchDir outside;
  outside.write("victim", "precious");
  ASSERT_EQ(symlink(outside.file("victim").c_str(), dir.file("CONF_OLD.DBF").c_str()), 0);

  // Writing never goes through the link ...
  auto f = env->open_exclusive("conf_old.dbf", &err);
  EXPECT_FALSE(f);
  EXPECT_EQ(dos_error(err, true), 5);

  // ... creating replaces the link itself, keeping its spelling.
  f = env->create_exclusive("conf_old.dbf", &err);
  ASSERT_TRUE(f) << err;
  write_all(*f, "table");
  f.reset();
  EXPECT_EQ(outside.read("victim"), "precious");
  struct stat st;
  ASSERT_EQ(lstat(dir.file("CONF_OLD.DBF").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(dir.read("CONF_OLD.DBF"), "table");

  // Erase removes only plain files, so a link is left alone.
  ASSERT_EQ(symlink(outside.file("victim").c_str(), dir.file("link").c_str()), 0);
  EXPECT_FALSE(env->erase("link"));
  EXPECT_EQ(outside.read("victim"), "precious");

  // Reading may follow a link: the user's own file may be one.
  f = env->open_shared("LINK", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(read_all(*f), "precious");
}

TEST_F(PosixEnvTest, NonPlainEntriesAreRefused) {
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
  struct Case {
    const char* name;
    int dos;
  };
  for (const Case& c : {Case{"folder", 5}, Case{"fifo", 5}, Case{"missing", 2}}) {
    // A fifo must be refused, not waited on.
    EXPECT_FALSE(env->open_shared(c.name, &err)) << c.name;
    EXPECT_EQ(dos_error(err), c.dos) << c.name;
    EXPECT_FALSE(env->open_exclusive(c.name, &err)) << c.name;
    EXPECT_EQ(dos_error(err), c.dos) << c.name;
    EXPECT_FALSE(env->erase(c.name)) << c.name;
  }
  EXPECT_FALSE(env->create_exclusive("FOLDER", &err));
  EXPECT_EQ(err, EISDIR);
  EXPECT_EQ(env->rename_over("missing", "x"), ENOENT);

  // A fifo in place of a work file is replaced.
  auto f = env->create_exclusive("fifo", &err);
  ASSERT_TRUE(f) << err;
  struct stat st;
  ASSERT_EQ(lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(PosixEnvTest, SameProcessHoldsAreExclusive) {
  dir.write("a.dbf", "data");
  auto held = env->open_exclusive("a.dbf", &err);
  ASSERT_TRUE(held) << err;
  EXPECT_FALSE(env->open_exclusive("A.DBF", &err));
  EXPECT_EQ(dos_error(err), 32);
  EXPECT_FALSE(env->open_shared("a.dbf", &err));
  EXPECT_EQ(dos_error(err), 32);
  EXPECT_FALSE(env->create_exclusive("a.dbf", &err));
  EXPECT_EQ(dos_error(err), 32);
  EXPECT_FALSE(env->erase("a.dbf"));
  // A second Env on the same folder shares the process's table.
  auto other = make_posix_env(dir.path());
  EXPECT_FALSE(other->open_exclusive("a.dbf", &err));
  EXPECT_EQ(dos_error(err), 32);
  held.reset();

  // Readers share; a writer is refused while one reads.
  auto r1 = env->open_shared("a.dbf", &err);
  auto r2 = env->open_shared("a.dbf", &err);
  ASSERT_TRUE(r1);
  ASSERT_TRUE(r2) << err;
  EXPECT_FALSE(env->open_exclusive("a.dbf", &err));
  EXPECT_EQ(dos_error(err), 32);
  EXPECT_FALSE(env->erase("a.dbf"));
  r1.reset();
  EXPECT_FALSE(env->open_exclusive("a.dbf", &err));  // r2 still reads
  r2.reset();

  EXPECT_TRUE(env->open_exclusive("a.dbf", &err));
  EXPECT_TRUE(env->erase("a.dbf"));
  EXPECT_FALSE(dir.exists("a.dbf"));
}


TEST_F(PosixEnvTest, FileHeldByAnotherProcessIsASharingViolation) {
  dir.write("CONFIG.TXT", "user's");
  dir.write("new", "replacement");
  LockingChild child(dir.file("CONFIG.TXT"), LOCK_EX);
  ASSERT_TRUE(child.locked());

  EXPECT_FALSE(env->open_exclusive("config.txt", &err));
  EXPECT_EQ(dos_error(err), 32);
  EXPECT_FALSE(env->open_shared("config.txt", &err));
  EXPECT_EQ(dos_error(err), 32);
  EXPECT_FALSE(env->create_exclusive("config.txt", &err));
  EXPECT_EQ(dos_error(err), 32);
  EXPECT_FALSE(env->erase("config.txt"));
  EXPECT_EQ(env->rename_over("new", "config.txt"), kLockConflict);
  EXPECT_EQ(dir.read("CONFIG.TXT"), "user's");
  EXPECT_TRUE(dir.exists("new"));

  child.let_go();
  auto f = env->open_exclusive("config.txt", &err);
  EXPECT_TRUE(f) << err;
}

TEST_F(PosixEnvTest, ReaderInAnotherProcessAllowsReadingOnly) {
  dir.write("CONFIG.BAK", "old");
  LockingChild child(dir.file("CONFIG.BAK"), LOCK_SH);
  ASSERT_TRUE(child.locked());
  auto f = env->open_shared("CONFIG.BAK", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(read_all(*f), "old");
  f.reset();
  EXPECT_FALSE(env->open_exclusive("CONFIG.BAK", &err));
  EXPECT_EQ(dos_error(err), 32);
  EXPECT_FALSE(env->erase("CONFIG.BAK"));
}

TEST_F(PosixEnvTest, FindFirst) {
  ASSERT_EQ(mkdir(dir.file("AUTOEXEC.BAK").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo(dir.file("config.bak").c_str(), 0666), 0);
  dir.write(".hidden.bak", "");
  dir.write("conf_upd.dbf", "");
  dir.write("conf_new.dbf", "");
  dir.write("real", "x");
  ASSERT_EQ(symlink("real", dir.file("linked.bak").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", dir.file("dangling.bak").c_str()), 0);

  struct Case {
    const char* pattern;
    const char* name;
    bool regular, folder, hidden;
  };
  const Case cases[] = {
      {"autoexec.bak", "AUTOEXEC.BAK", false, true, false},
      {"CONFIG.BAK", "config.bak", false, false, false},  // a fifo is no file
      {".HIDDEN.BAK", ".hidden.bak", true, false, true},
      {"CONF_*.DBF", "conf_new.dbf", true, false, false},  // byte order
      {"conf_u??.dbf", "conf_upd.dbf", true, false, false},
      {"LINKED.BAK", "linked.bak", true, false, false},     // a link to a file counts
      {"dangling.bak", "dangling.bak", false, false, false},
      {"*", ".hidden.bak", true, false, true},
  };
  for (const auto& c : cases) {
    FoundEntry e;
    int find_error = 0;
    e.system = true;
    ASSERT_TRUE(env->find_first(c.pattern, Env::Admit::AnyEntry, &e, &find_error)) << c.pattern;
    EXPECT_EQ(e.name, c.name) << c.pattern;
    EXPECT_EQ(e.regular, c.regular) << c.pattern;
    EXPECT_EQ(e.folder, c.folder) << c.pattern;
    EXPECT_EQ(e.hidden, c.hidden) << c.pattern;
    EXPECT_FALSE(e.system) << c.pattern;
  }
  FoundEntry e;
  int find_error = 0;
  EXPECT_FALSE(env->find_first("missing.*", Env::Admit::AnyEntry, &e, &find_error));
  EXPECT_FALSE(env->find_first(".", Env::Admit::AnyEntry, &e, &find_error));
  EXPECT_FALSE(env->find_first("..", Env::Admit::AnyEntry, &e, &find_error));
}

TEST(PosixEnvFolderTest, MissingFolderFailsEveryCall) {
  ScratchDir dir;
  auto env = make_posix_env(dir.file("gone"));
  int err = 0;
  EXPECT_FALSE(env->create_exclusive("a", &err));
  EXPECT_EQ(dos_error(err), 2);
  EXPECT_FALSE(env->open_shared("a", &err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_FALSE(env->erase("a"));
  EXPECT_EQ(env->rename_over("a", "b"), ENOENT);
  FoundEntry e;
  int find_error = 0;
  EXPECT_FALSE(env->find_first("*", Env::Admit::AnyEntry, &e, &find_error));
}

TEST(PosixEnvConsoleTest, ReadKeyTakesOneByteAtATimeUntilTheInputEnds) {
  ScratchDir dir;
  dir.write("in", "qR");
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(dir.file("in").c_str(), O_RDONLY);
    if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) _exit(2);
    auto env = make_posix_env(dir.path());
    bool ok = env->read_key() == 'q' && env->read_key() == 'R' && env->read_key() == -1 &&
              env->read_key() == -1 && !env->has_terminal();
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace confmerge::platform
