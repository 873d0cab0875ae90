/*
 * Checks that an environment wrapped around a real folder fails just the calls a test plans, and
 * passes the others on to the disk. Faults are planned on the environment but also strike the
 * files it has already handed out, so a test can create a file first and plan afterwards. Results
 * are compared with the folder as read directly, outside the wrapper, which shows what a failed
 * call left behind. heal() ends the planned faults, so the next step starts from normal behaviour.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "support/fault_env.h"
#include "platform/posix_env.h"
#include "support/test_support.h"

namespace confmerge::platform {
namespace {

using confmerge::testing::ScratchDir;

// The folder is declared before the environment, which is built from its path and is destroyed
// before it.
class FaultEnvTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  FaultEnv env{make_posix_env(dir.path())};
  int err = -1;

  // Gives null when the file cannot be made, after recording a failure that does not stop the
  // test, so callers assert the result before using it.
  std::unique_ptr<File> create(const std::string& name) {
    auto f = env.create_exclusive(name, &err);
    EXPECT_TRUE(f) << name << " " << err;
    return f;
  }
};

TEST_F(FaultEnvTest, NthCallFailsOnceOrFromThenOn) {
  auto f = create("a.dbf");
  ASSERT_TRUE(f);
  f->write_at(0, "x", 1);  // before the plan: not counted
  // Counting starts with the plan: the next write passes, the second fails, and the third passes
  // because the plan is then used up.
  env.fail(Call::Write, EIO, 2);
  EXPECT_EQ(f->write_at(0, "1", 1).error, 0);
  IoResult r = f->write_at(1, "2", 1);
  EXPECT_EQ(r.error, EIO);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(f->write_at(1, "3", 1).error, 0);
  EXPECT_EQ(dir.read("a.dbf"), "13");  // the failed write never reached the file

  env.fail(Call::Sync, EIO, 2, /*persistent=*/true);
  EXPECT_EQ(f->sync(), 0);
  EXPECT_EQ(f->sync(), EIO);
  EXPECT_EQ(f->sync(), EIO);
  env.heal();
  EXPECT_EQ(f->sync(), 0);

  // Plans of other kinds do not count these calls.
  env.fail(Call::Read, EIO);
  // Three plans of different kinds wait side by side, each for its own call. The failed truncate
  // leaves both bytes in place, as the last length shows.
  env.fail(Call::Length, EACCES);
  env.fail(Call::Truncate, EROFS);
  EXPECT_EQ(f->truncate(1), EROFS);
  EXPECT_EQ(f->length(&err), -1);
  EXPECT_EQ(err, EACCES);
  char c;
  EXPECT_EQ(f->read_at(0, &c, 1).error, EIO);
  EXPECT_EQ(f->read_at(0, &c, 1).bytes, 1u);
  EXPECT_EQ(f->length(&err), 2);
}

TEST_F(FaultEnvTest, FailedEnvCallsLeaveTheFolderAlone) {
  dir.write("keep", "k");
  env.fail(Call::CreateExclusive, EACCES);
  EXPECT_FALSE(env.create_exclusive("new.dbf", &err));
  EXPECT_EQ(err, EACCES);
  EXPECT_FALSE(dir.exists("new.dbf"));
  EXPECT_TRUE(create("new.dbf"));  // once only

  env.fail(Call::OpenShared, kLockConflict);
  EXPECT_FALSE(env.open_shared("keep", &err));
  EXPECT_EQ(err, kLockConflict);
  env.fail(Call::OpenExclusive, ENOENT);
  EXPECT_FALSE(env.open_exclusive("keep", &err));
  EXPECT_EQ(err, ENOENT);

  env.fail(Call::Erase, EACCES);
  // erase gives only true or false, so the planned cause cannot be seen here; rename_over returns
  // it.
  EXPECT_FALSE(env.erase("keep"));
  env.fail(Call::RenameOver, EXDEV);
  EXPECT_EQ(env.rename_over("keep", "other"), EXDEV);
  env.fail(Call::SyncFolder, EIO);
  EXPECT_EQ(env.sync_folder(), EIO);
  env.fail(Call::FindFirst, EIO);
  FoundEntry e;
  int find_error = 0;
  EXPECT_FALSE(env.find_first("keep", Env::Admit::AnyEntry, &e, &find_error));
  EXPECT_EQ(dir.read("keep"), "k");

  // Healed: the same calls go through.
  EXPECT_TRUE(env.find_first("KEEP", Env::Admit::AnyEntry, &e, &find_error));
  EXPECT_TRUE(e.regular);
  EXPECT_EQ(env.rename_over("keep", "other"), 0);
  EXPECT_EQ(env.sync_folder(), 0);
  EXPECT_TRUE(env.erase("other"));
  EXPECT_FALSE(dir.exists("other"));
}

// The calls of the folder itself, of links, of a file's status and mode,
// and a preview's checks fail as planned, and go through once healed.
TEST_F(FaultEnvTest, FolderLinkModeAndCheckCallsFailAsPlanned) {
  dir.write("keep", "k");
  dir.write("spare", "s");  // not held: it could be erased
  auto f = env.open_shared("keep", &err);
  ASSERT_TRUE(f);
  Status st;
  FolderIdentity id;
  std::vector<std::string> names;
  std::string target;
  struct Case {
    Call call;
    std::function<int()> make;
  };
  // The order matters for the links: read_link needs the link that the second, successful
  // make_link has left.
  const Case cases[] = {
      {Call::Status, [&] { return f->status(&st); }},
      {Call::SetMode, [&] { return f->set_mode(0600); }},
      {Call::CreateFolder, [&] { return env.create_folder(); }},
      {Call::FolderStatus, [&] { return env.folder_status(&st); }},
      {Call::FolderIdentity, [&] { return env.folder_identity(&id); }},
      {Call::List, [&] { return env.list(&names); }},
      {Call::MakeLink, [&] { return env.make_link("keep", "link"); }},
      {Call::ReadLink, [&] { return env.read_link("link", &target); }},
      {Call::CouldCreate, [&] { return env.could_create("new"); }},
      {Call::CouldCreateBeside, [&] { return env.could_create_beside("keep", ".keep.new"); }},
      {Call::CouldRenameOver, [&] { return env.could_rename_over("keep"); }},
      {Call::CouldErase, [&] { return env.could_erase("spare"); }},
  };
  for (const Case& c : cases) {
    env.fail(c.call, EIO);
    // The plan is good for one call, so the first call meets it and the same call made again goes
    // through.
    EXPECT_EQ(c.make(), EIO) << static_cast<int>(c.call);
    EXPECT_EQ(c.make(), 0) << static_cast<int>(c.call);
  }
  EXPECT_EQ(target, "keep");
  EXPECT_TRUE(dir.exists("link"));
}

TEST_F(FaultEnvTest, ShortWritesAndFullDisk) {
  auto f = create("t.txt");
  ASSERT_TRUE(f);
  // A short write is no error: three of the eight bytes are written and error stays 0, so only the
  // byte count tells the caller.
  env.short_writes(3);
  IoResult r = f->write_at(0, "abcdefgh", 8);
  EXPECT_EQ(r.bytes, 3u);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(dir.read("t.txt"), "abc");
  env.heal();

  // The budget counts bytes from here on: "de" leaves one of the three, "fghi" gets its "f"
  // written, and nothing fits after that.
  env.disk_full_after(3);
  EXPECT_EQ(f->write_at(3, "de", 2).bytes, 2u);
  r = f->write_at(5, "fghi", 4);  // crosses the budget: what fits, then ENOSPC
  EXPECT_EQ(r.bytes, 1u);
  EXPECT_EQ(r.error, ENOSPC);
  r = f->write_at(6, "x", 1);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(r.error, ENOSPC);
  EXPECT_EQ(dir.read("t.txt"), "abcdef");
  env.heal();
  EXPECT_EQ(f->write_at(6, "g", 1).bytes, 1u);
}

// A copy between the fault environment's files goes through their reads
// and writes, so their faults reach it, each named with its side.
TEST_F(FaultEnvTest, CopyMeetsTheFaultsOfItsReadsAndWrites) {
  dir.write("src.txt", std::string(150000, 'x'));
  auto src = env.open_shared("src.txt", &err);
  auto to = create("to.txt");
  ASSERT_TRUE(src && to);
  bool read_failed = false;

  env.fail(Call::Read, EIO, 2);  // the second block's read
  IoResult r = src->copy_to(*to, 0, &read_failed);
  EXPECT_EQ(r.error, EIO);
  EXPECT_TRUE(read_failed);
  // The copy goes in blocks of 65536 bytes, so just the first had been written when the second
  // read failed.
  EXPECT_EQ(r.bytes, 65536u);
  env.heal();

  env.disk_full_after(100000);
  r = src->copy_to(*to, 0, &read_failed);
  // 65536 bytes of the first block and 34464 of the second fit. The flag is still true from the
  // copy before, so copy_to has to clear it itself.
  EXPECT_EQ(r.error, ENOSPC);
  EXPECT_FALSE(read_failed);
  EXPECT_EQ(r.bytes, 100000u);
  env.heal();

  env.short_writes(10);  // a write given up without a cause: a full disk
  r = src->copy_to(*to, 0, &read_failed);
  EXPECT_EQ(r.error, ENOSPC);
  EXPECT_FALSE(read_failed);
  EXPECT_EQ(r.bytes, 10u);
}

TEST_F(FaultEnvTest, ChosenWriteCutToHalfOnceOrFromThenOn) {
  auto f = create("t.txt");
  ASSERT_TRUE(f);
  // The chosen write is cut to half its length, rounded down, with no error: 4 bytes become 2, 3
  // become 1, and 1 becomes 0.
  env.cut_write(2);
  EXPECT_EQ(f->write_at(0, "abcd", 4).bytes, 4u);
  IoResult r = f->write_at(4, "efgh", 4);
  EXPECT_EQ(r.bytes, 2u);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(f->write_at(6, "ijkl", 4).bytes, 4u);
  EXPECT_EQ(dir.read("t.txt"), "abcdefijkl");

  env.cut_write(1, /*persistent=*/true);
  EXPECT_EQ(f->write_at(0, "xyz", 3).bytes, 1u);
  EXPECT_EQ(f->write_at(0, "x", 1).bytes, 0u);  // one byte: none written
  env.heal();
  EXPECT_EQ(f->write_at(0, "xyz", 3).bytes, 3u);
}

TEST_F(FaultEnvTest, LogsCallsInOrder) {
  dir.write("CONFIG.TMP", "a\r\n\x1a");
  {
    // Both files close at the end of this block, the later one first, which is why the log has
    // "close .new" before "close CONFIG.TMP" and both before the rename.
    auto in = env.open_shared("CONFIG.TMP", &err);
    ASSERT_TRUE(in);
    char buf[4];
    in->read_at(0, buf, 4);
    auto out = create(".new");
    ASSERT_TRUE(out);
    out->write_at(0, buf, 3);
    out->truncate(3);
    out->length(&err);
    out->sync();
  }
  env.rename_over(".new", "CONFIG.TXT");
  env.sync_folder();
  env.erase("CONFIG.TMP");
  FoundEntry e;
  int find_error = 0;
  // Nothing has this name, yet the search is logged: the log records calls, whatever their result.
  env.find_first("AUTOEXEC.BAK", Env::Admit::AnyEntry, &e, &find_error);
  const std::vector<std::string> expected = {
      "open_shared CONFIG.TMP", "read CONFIG.TMP 0 4", "create_exclusive .new",
      "write .new 0 3",         "truncate .new 3",     "length .new",
      "sync .new",              "close .new",          "close CONFIG.TMP",
      "rename_over .new CONFIG.TXT", "sync_folder",    "erase CONFIG.TMP",
      "find_first AUTOEXEC.BAK",
  };
  EXPECT_EQ(env.log(), expected);
  EXPECT_EQ(dir.read("CONFIG.TXT"), "a\r\n");
  env.clear_log();
  EXPECT_TRUE(env.log().empty());
}

TEST_F(FaultEnvTest, ConsoleAndClockAreScripted) {
  env.set_input("d\xff");
  EXPECT_EQ(env.read_key(), 'd');
  EXPECT_EQ(env.read_key(), 0xff);  // a byte, never mistaken for the end
  // Once the scripted input is used up, every further read gives -1 again rather than waiting.
  EXPECT_EQ(env.read_key(), -1);
  EXPECT_EQ(env.read_key(), -1);
  env.write_error("one ");
  env.write_error("two");
  EXPECT_EQ(env.error_output(), "one two");
  env.set_date({1994, 5, 31});
  Date d = env.today();
  EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 19940531);
  EXPECT_FALSE(env.has_terminal());
  env.set_terminal(true);
  EXPECT_TRUE(env.has_terminal());
}

}  // namespace
}  // namespace confmerge::platform
