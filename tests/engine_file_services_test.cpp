// File services: the file test, the erase and the copy finish.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "engine/file_services.h"
#include "platform/fault_env.h"
#include "support/locking_child.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using platform::Call;
using testing::TestEngine;
using Names = std::vector<std::string>;

TEST(FileExistsTest, OnlyPlainVisibleFilesCount) {
  TestEngine t;
  Engine& db = *t.db;
  t.dir.write("autoexec.bak", "x");
  t.dir.write(".hidden", "x");
  ASSERT_EQ(::mkdir(t.dir.file("FOLDER.BAK").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(t.dir.file("fifo.bak").c_str(), 0644), 0);
  const std::pair<const char*, bool> cases[] = {
      {"AUTOEXEC.BAK", true}, {"autoexec.bak", true}, {"AUTOEXEC.BA?", true},
      {"FOLDER.BAK", false},  {".hidden", false},     {"fifo.bak", false},
      {"missing.bak", false},
      // A folder first in byte order does not hide a file the pattern also matches.
      {"*.BAK", true},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(FILE_EXISTS(db, name), expected) << name;
  t.env->fail(Call::FindFirst, EIO);
  EXPECT_FALSE(FILE_EXISTS(db, "autoexec.bak"));
  EXPECT_TRUE(t.report.seen.empty());
}

TEST(EraseFileTest, DeletesOrGivesMinusOne) {
  TestEngine t;
  Engine& db = *t.db;
  t.dir.write("CONFIG.TMP", "x");
  EXPECT_EQ(ERASE_FILE(db, "config.tmp"), 0);
  EXPECT_FALSE(t.dir.exists("CONFIG.TMP"));
  EXPECT_EQ(ERASE_FILE(db, "config.tmp"), -1);
  EXPECT_TRUE(t.report.seen.empty());
}

struct CopyCase {
  const char* what;
  std::string temp;
  const char* old_target;  // nullptr: no target before
  std::string target;
};

TEST(CopyFinishTest, TargetGetsTheBytesBeforeTheFirstEofByte) {
  const CopyCase cases[] = {
      {"two lines", "a\r\nb\r\n\x1a", nullptr, "a\r\nb\r\n"},
      {"only the end byte", "\x1a", nullptr, ""},
      {"no end byte at all", "a\r\n", nullptr, "a\r\n"},
      {"stops at the first end byte", "ab\x1a" "cd\x1a", nullptr, "ab"},
      {"longer old target replaced whole", "new\r\n\x1a", "an old and much longer target\r\n", "new\r\n"},
      {"empty over an old target", "\x1a", "old\r\n", ""},
      {"bytes untranslated", "\t\xe4\r\n\n\x1a", nullptr, "\t\xe4\r\n\n"},
      {"larger than a read block", std::string(70000, 'x') + "\x1a", nullptr, std::string(70000, 'x')},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t;
    t.dir.write("CONFIG.TMP", c.temp);
    if (c.old_target) t.dir.write("CONFIG.TXT", c.old_target);
    RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
    EXPECT_EQ(t.dir.read("CONFIG.TXT"), c.target);
    EXPECT_EQ(t.dir.read("CONFIG.TMP"), c.temp) << "the temporary file stays";
    EXPECT_EQ(t.dir.list(), (Names{"CONFIG.TMP", "CONFIG.TXT"}));
  }
}

TEST(CopyFinishTest, ReplacedTargetKeepsItsSpelling) {
  TestEngine t;
  t.dir.write("autoexec.tmp", "x\r\n\x1a");
  t.dir.write("Autoexec.txt", "old");
  RUN_COMMAND(*t.db, "copy autoexec.tmp /A AUTOEXEC.TXT /B");
  EXPECT_EQ(t.dir.read("Autoexec.txt"), "x\r\n");
  EXPECT_EQ(t.dir.list(), (Names{"Autoexec.txt", "autoexec.tmp"}));
}

TEST(CopyFinishTest, OtherCommandLinesDoNothing) {
  const char* lines[] = {
      "copy T.TMP /A OUT.TXT",         "copy T.TMP /A OUT.TXT /B extra", "copy  T.TMP /A OUT.TXT /B",
      "copy T.TMP /B OUT.TXT /A",      "del T.TMP",                      "",
      "copy T.TMP /A OUT.TXT /B ",     "xcopy T.TMP /A OUT.TXT /B",
  };
  for (const char* line : lines) {
    TestEngine t;
    t.dir.write("T.TMP", "a\x1a");
    RUN_COMMAND(*t.db, line);
    EXPECT_EQ(t.dir.list(), Names{"T.TMP"}) << "\"" << line << "\"";
  }
}

TEST(CopyFinishTest, MissingTemporaryFileIsReportedAndLeavesTheTarget) {
  TestEngine t;
  t.dir.write("CONFIG.TXT", "old");
  t.report.answers = {Answer::Default};
  RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
  EXPECT_EQ(t.dir.read("CONFIG.TXT"), "old");
  EXPECT_EQ(t.dir.list(), Names{"CONFIG.TXT"});
  ASSERT_EQ(t.report.seen.size(), 1u);
  EXPECT_EQ(t.report.seen[0].general_code, 20);
  EXPECT_EQ(t.report.seen[0].os_code, 2);
}

TEST(CopyFinishTest, NewFileIsCommittedBeforeTheRenameThenTheFolder) {
  TestEngine t;
  t.dir.write("CONFIG.TMP", "a\r\n\x1a");
  t.dir.write("CONFIG_C.TXT", "old");
  t.env->clear_log();
  RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG_C.TXT /B");
  const std::vector<std::string>& log = t.env->log();
  auto at = [&](const std::string& prefix) {
    auto it = std::find_if(log.begin(), log.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    EXPECT_NE(it, log.end()) << prefix;
    return it - log.begin();
  };
  const auto write = at("write .CONFIG_C.TXT");
  const auto sync = at("sync .CONFIG_C.TXT");
  const auto rename = at("rename_over .CONFIG_C.TXT");
  const auto folder = at("sync_folder");
  EXPECT_LT(write, sync);
  EXPECT_LT(sync, rename);
  EXPECT_LT(rename, folder);
  EXPECT_EQ(t.dir.read("CONFIG_C.TXT"), "a\r\n");
}

// A copy that fails is not passed off as done: the failure is reported,
// Default leaves the old target, Retry copies again.
TEST(CopyFinishTest, FailedStepIsReportedAndLeavesTheOldTargetAndNoNewFile) {
  struct Case {
    Call call;
    int error;
    int general;
    int subcode;
    int os_code;
  };
  const Case cases[] = {
      {Call::Write, ENOSPC, 24, 1011, 39},      {Call::Sync, EIO, 24, 1011, 29},
      {Call::RenameOver, EIO, 20, 1004, 30},    {Call::CreateExclusive, EACCES, 20, 1004, 5},
      {Call::Read, EIO, 20, 1004, 30},          {Call::OpenExclusive, EIO, 20, 1004, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    for (Answer answer : {Answer::Default, Answer::Retry}) {
      TestEngine t;
      t.dir.write("CONFIG.TMP", "new\r\n\x1a");
      t.dir.write("CONFIG.TXT", "old\r\n");
      t.env->fail(c.call, c.error);
      t.report.answers = {answer};
      RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
      EXPECT_EQ(t.dir.read("CONFIG.TXT"), answer == Answer::Retry ? "new\r\n" : "old\r\n");
      EXPECT_EQ(t.dir.list(), (Names{"CONFIG.TMP", "CONFIG.TXT"}));
      ASSERT_EQ(t.report.seen.size(), 1u);
      const FailureRecord& f = t.report.seen[0];
      EXPECT_EQ(f.general_code, c.general);
      EXPECT_EQ(f.subsystem, "TEXTOUT");
      EXPECT_EQ(f.subcode, c.subcode);
      EXPECT_EQ(f.file_name, "CONFIG.TXT");
      EXPECT_EQ(f.os_code, c.os_code);
      EXPECT_TRUE(f.can_retry && f.can_default);
    }
  }
  // A short write (no cause named) is a failed write too.
  TestEngine t;
  t.dir.write("CONFIG.TMP", "new\r\n\x1a");
  t.dir.write("CONFIG.TXT", "old\r\n");
  t.env->short_writes(2);
  t.report.answers = {Answer::Default};
  RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
  EXPECT_EQ(t.dir.read("CONFIG.TXT"), "old\r\n");
  EXPECT_EQ(t.dir.list(), (Names{"CONFIG.TMP", "CONFIG.TXT"}));
  ASSERT_EQ(t.report.seen.size(), 1u);
  EXPECT_EQ(t.report.seen[0].general_code, 24);
}

// What the user made of the target: its permissions stay, a read-only file
// or a folder is not replaced (and that is said), and a symbolic link is
// replaced by the file while what it points at stays as it was.
TEST(CopyFinishTest, TargetsTheUserShaped) {
  {
    TestEngine t;
    t.dir.write("CONFIG.TMP", "new\r\n\x1a");
    t.dir.write("CONFIG.TXT", "old\r\n");
    ASSERT_EQ(::chmod(t.dir.file("CONFIG.TXT").c_str(), 0600), 0);
    RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
    EXPECT_EQ(t.dir.read("CONFIG.TXT"), "new\r\n");
    struct stat st;
    ASSERT_EQ(::stat(t.dir.file("CONFIG.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  {
    TestEngine t;
    t.dir.write("CONFIG.TMP", "new\r\n\x1a");
    t.dir.write("CONFIG.TXT", "old\r\n");
    ASSERT_EQ(::chmod(t.dir.file("CONFIG.TXT").c_str(), 0444), 0);
    t.report.answers = {Answer::Default};
    RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
    EXPECT_EQ(t.dir.read("CONFIG.TXT"), "old\r\n") << "read-only, also for root";
    ASSERT_EQ(t.report.seen.size(), 1u);
    EXPECT_EQ(t.report.seen[0].os_code, 5);
    EXPECT_EQ(t.dir.list(), (Names{"CONFIG.TMP", "CONFIG.TXT"}));
  }
  {
    TestEngine t;
    t.dir.write("CONFIG.TMP", "new\r\n\x1a");
    ASSERT_EQ(::mkdir(t.dir.file("CONFIG.TXT").c_str(), 0755), 0);
    t.report.answers = {Answer::Default};
    RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
    ASSERT_EQ(t.report.seen.size(), 1u);
    EXPECT_EQ(t.report.seen[0].os_code, 5);
    EXPECT_EQ(t.dir.list(), (Names{"CONFIG.TMP", "CONFIG.TXT"}));
  }
  {
    TestEngine t;
    testing::ScratchDir elsewhere;
    elsewhere.write("real.txt", "theirs\r\n");
    t.dir.write("CONFIG.TMP", "new\r\n\x1a");
    ASSERT_EQ(::symlink(elsewhere.file("real.txt").c_str(), t.dir.file("CONFIG.TXT").c_str()), 0);
    RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
    EXPECT_TRUE(t.report.seen.empty());
    EXPECT_EQ(t.dir.read("CONFIG.TXT"), "new\r\n");
    struct stat st;
    ASSERT_EQ(::lstat(t.dir.file("CONFIG.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(elsewhere.read("real.txt"), "theirs\r\n");
  }
}

// Another process holding the target (as an editor or a reader would): the
// target stays exactly as it is.
TEST(CopyFinishTest, TargetHeldByAnotherProcessIsLeftAlone) {
  TestEngine t;
  t.dir.write("CONFIG.TMP", "new\r\n\x1a");
  t.dir.write("CONFIG.TXT", "old\r\n");
  testing::LockingChild child(t.dir.file("CONFIG.TXT"), LOCK_SH);
  ASSERT_TRUE(child.locked());
  RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
  child.let_go();

  EXPECT_EQ(t.dir.read("CONFIG.TXT"), "old\r\n");
  EXPECT_EQ(t.dir.list(), (Names{"CONFIG.TMP", "CONFIG.TXT"}));
  EXPECT_TRUE(t.report.seen.empty());
}

}  // namespace
}  // namespace confmerge
