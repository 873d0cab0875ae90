#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_error.h"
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

TEST_F(PosixEnvTest, NamesResolveWithoutRegardToCase) {
  dir.write("config.TXT", "old settings");
  dir.write("CONFIG.BAK", "B1");
  dir.write("config.bak", "b2");
  // Exact spelling first, else the byte-order first of the folded matches.
  auto f = env->open_shared("CONFIG.bak", &err);
  ASSERT_TRUE(f) << err;
  EXPECT_EQ(read_all(*f), "B1");
  f = env->open_shared("config.bak", &err);
  ASSERT_TRUE(f);
  EXPECT_EQ(read_all(*f), "b2");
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
  dir.write(".tmp", "fresh");
  EXPECT_EQ(env->rename_over(".TMP", "CONFIG.txt"), 0);
  EXPECT_EQ(dir.read("config.TXT"), "fresh");
  EXPECT_FALSE(dir.exists(".tmp"));
  EXPECT_EQ(env->sync_folder(), 0);
  EXPECT_TRUE(env->erase("CONFIG_c.txt"));
  EXPECT_FALSE(dir.exists("CONFIG_C.TXT"));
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
