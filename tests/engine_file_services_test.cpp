// File services: the file test, the erase and the copy finish.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "engine/file_services.h"
#include "engine/text_io.h"
#include "support/fault_env.h"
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
  EXPECT_TRUE(t.report.seen.empty());
}

// A folder that cannot be listed says nothing about the file: it is a read
// failure of the folder, not an absence (which would skip the script merge
// without a word).
TEST(FileExistsTest, FolderThatCannotBeListedIsAReadError) {
  for (Answer answer : {Answer::Retry, Answer::Default}) {
    TestEngine t;
    t.dir.write("AUTOEXEC.BAK", "x");
    t.env->fail(Call::FindFirst, EIO);
    t.report.answers = {answer};
    EXPECT_EQ(FILE_EXISTS(*t.db, "AUTOEXEC.BAK"), answer == Answer::Retry);
    ASSERT_EQ(t.report.seen.size(), 1u);
    const FailureRecord& f = t.report.seen[0];
    EXPECT_EQ(f.general_code, 23);
    EXPECT_EQ(f.description, "Read error");
    EXPECT_EQ(f.subsystem, "FOLDER");
    EXPECT_EQ(f.subcode, 1010);
    EXPECT_EQ(f.file_name, "AUTOEXEC.BAK");
    EXPECT_EQ(f.os_code, 30);
    EXPECT_TRUE(f.can_retry && f.can_default);
    EXPECT_EQ(t.db->complete(), answer == Answer::Retry);
  }
}

TEST(EraseFileTest, DeletesOrGivesMinusOne) {
  TestEngine t;
  Engine& db = *t.db;
  t.dir.write("CONFIG.TMP", "x");
  EXPECT_EQ(ERASE_FILE(db, "config.tmp"), 0);
  EXPECT_FALSE(t.dir.exists("CONFIG.TMP"));
  EXPECT_EQ(ERASE_FILE(db, "config.tmp"), -1);
  // A read-only file is kept, whoever runs the tool.
  t.dir.write("CONFIG.TMP", "stale");
  ASSERT_EQ(::chmod(t.dir.file("CONFIG.TMP").c_str(), 0444), 0);
  EXPECT_EQ(ERASE_FILE(db, "CONFIG.TMP"), -1);
  EXPECT_EQ(t.dir.read("CONFIG.TMP"), "stale");
  EXPECT_TRUE(t.report.seen.empty());
}

// The temporary file as this run writes it: the text and one 0x1A.
void write_temp(TestEngine& t, const std::string& name, const std::string& text) {
  ASSERT_TRUE(WRITE_FILE(*t.db, name, Text{text, true}));
}

struct CopyCase {
  const char* what;
  std::string text;        // as written to the temporary file
  const char* old_target;  // nullptr: no target before
};

TEST(CopyFinishTest, TargetGetsTheTemporaryFilesText) {
  const CopyCase cases[] = {
      {"two lines", "a\r\nb\r\n", nullptr},
      {"only the end byte", "", nullptr},
      {"longer old target replaced whole", "new\r\n", "an old and much longer target\r\n"},
      {"empty over an old target", "", "old\r\n"},
      {"bytes untranslated", "\t\xe4\r\n\n", nullptr},
      {"larger than a read block", std::string(70000, 'x'), nullptr},
      {"end byte first in a block", std::string(64 * 1024, 'y'), "old\r\n"},
      {"several blocks", std::string(3 * 64 * 1024 + 5, 'z'), nullptr},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t;
    write_temp(t, "CONFIG.TMP", c.text);
    if (c.old_target) t.dir.write("CONFIG.TXT", c.old_target);
    RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
    EXPECT_EQ(t.dir.read("CONFIG.TXT"), c.text);
    EXPECT_EQ(t.dir.read("CONFIG.TMP"), c.text + "\x1a") << "the temporary file stays";
    EXPECT_EQ(t.dir.list(), (Names{"CONFIG.TMP", "CONFIG.TXT"}));
    EXPECT_TRUE(t.db->complete());
    EXPECT_TRUE(t.db->kept_outputs().empty());
  }
}

// A temporary file that is not what this run wrote completely is never the
// result: torn (cut before its 0x1A), grown, with an earlier 0x1A, made from
// incomplete data, or left by an earlier run. The target stays as it was,
// without a new word (the cause was reported when it happened), and the run
// records it as kept.
TEST(CopyFinishTest, TemporaryFileNotAsThisRunWroteItIsNeverPromoted) {
  const std::string big(200000, 'b');
  struct Case {
    const char* what;
    std::function<void(TestEngine&)> make;
  };
  const Case cases[] = {
      {"left by an earlier run", [](TestEngine& t) { t.dir.write("CONFIG.TMP", "new\r\n\x1a"); }},
      {"never written at all", [](TestEngine&) {}},
      {"torn: no final end byte",
       [](TestEngine& t) {
         write_temp(t, "CONFIG.TMP", "new\r\n");
         ASSERT_EQ(::truncate(t.dir.file("CONFIG.TMP").c_str(), 5), 0);
       }},
      {"torn after several blocks",
       [&](TestEngine& t) {
         write_temp(t, "CONFIG.TMP", big);
         ASSERT_EQ(::truncate(t.dir.file("CONFIG.TMP").c_str(), 150000), 0);
       }},
      {"grown after its end byte",
       [](TestEngine& t) {
         write_temp(t, "CONFIG.TMP", "new\r\n");
         t.dir.write("CONFIG.TMP", "new\r\n\x1amore\r\n\x1a");
       }},
      {"an end byte before the last, same length",
       [&](TestEngine& t) {
         write_temp(t, "CONFIG.TMP", big);
         std::string changed = big + "\x1a";
         changed[100000] = '\x1a';
         t.dir.write("CONFIG.TMP", changed);
       }},
      {"written from incomplete data",
       [](TestEngine& t) { ASSERT_TRUE(WRITE_FILE(*t.db, "CONFIG.TMP", Text{"new\r\n", false})); }},
      {"erased, then put back by someone else",
       [](TestEngine& t) {
         write_temp(t, "CONFIG.TMP", "new\r\n");
         ASSERT_EQ(ERASE_FILE(*t.db, "CONFIG.TMP"), 0);
         t.dir.write("CONFIG.TMP", "new\r\n\x1a");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestEngine t;
    t.dir.write("CONFIG.TXT", "old\r\n");
    c.make(t);
    const bool temp_there = t.dir.exists("CONFIG.TMP");
    RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
    EXPECT_EQ(t.dir.read("CONFIG.TXT"), "old\r\n");
    const Names expected = temp_there ? Names{"CONFIG.TMP", "CONFIG.TXT"} : Names{"CONFIG.TXT"};
    EXPECT_EQ(t.dir.list(), expected);
    EXPECT_TRUE(t.report.seen.empty());
    EXPECT_FALSE(t.db->complete());
    EXPECT_EQ(t.db->kept_outputs(), Names{"CONFIG.TXT"});
  }
}

// The copy reads the temporary file a block at a time: a file far larger
// than any buffer costs no more memory. (Noted as written by the run, so as
// not to hold a gigabyte in a string to write it; the file is sparse.)
TEST(CopyFinishTest, LargeTemporaryFileIsCopiedInConstantMemory) {
  TestEngine t;
  const off_t size = off_t{64} << 20;
  {
    int fd = ::open(t.dir.file("autoexec.tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "abc", 3, 0), 3);
    ASSERT_EQ(::pwrite(fd, "\r\n\x1a", 3, size - 3), 3);
    ::close(fd);
  }
  t.db->written().note("autoexec.tmp", true, static_cast<std::uint64_t>(size));
  struct rusage before {}, after {};
  getrusage(RUSAGE_SELF, &before);
  RUN_COMMAND(*t.db, "copy autoexec.tmp /A AUTOEXEC.TXT /B");
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kilobytes of peak memory grew";
  EXPECT_TRUE(t.report.seen.empty());
  struct stat st;
  ASSERT_EQ(::stat(t.dir.file("AUTOEXEC.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, size - 1);
  EXPECT_TRUE(t.db->kept_outputs().empty());
}

TEST(CopyFinishTest, ReplacedTargetKeepsItsSpelling) {
  TestEngine t;
  t.dir.write("Autoexec.txt", "old");
  write_temp(t, "autoexec.tmp", "x\r\n");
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

// The run wrote the temporary file, and something else removed it.
TEST(CopyFinishTest, MissingTemporaryFileIsReportedAndLeavesTheTarget) {
  TestEngine t;
  write_temp(t, "CONFIG.TMP", "new\r\n");
  ASSERT_EQ(::unlink(t.dir.file("CONFIG.TMP").c_str()), 0);
  t.dir.write("CONFIG.TXT", "old");
  t.report.answers = {Answer::Default};
  RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
  EXPECT_EQ(t.dir.read("CONFIG.TXT"), "old");
  EXPECT_EQ(t.dir.list(), Names{"CONFIG.TXT"});
  ASSERT_EQ(t.report.seen.size(), 1u);
  EXPECT_EQ(t.report.seen[0].general_code, 20);
  EXPECT_EQ(t.report.seen[0].os_code, 2);
  EXPECT_EQ(t.db->kept_outputs(), Names{"CONFIG.TXT"});
}

TEST(CopyFinishTest, NewFileIsCommittedBeforeTheRenameThenTheFolder) {
  TestEngine t;
  write_temp(t, "CONFIG.TMP", "a\r\n");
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
      {Call::RenameOver, EIO, 20, 1004, 30},    {Call::CreateBeside, EACCES, 20, 1004, 5},
      // The owner or group of the target cannot be given to the new file.
      {Call::CreateBeside, EPERM, 20, 1004, 5}, {Call::Read, EIO, 23, 1010, 30},
      {Call::OpenExclusive, EIO, 20, 1004, 30}, {Call::OpenShared, EIO, 20, 1004, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    for (Answer answer : {Answer::Default, Answer::Retry}) {
      TestEngine t;
      write_temp(t, "CONFIG.TMP", "new\r\n");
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
      EXPECT_EQ(t.db->complete(), answer == Answer::Retry);
      EXPECT_EQ(t.db->kept_outputs(), answer == Answer::Retry ? Names{} : Names{"CONFIG.TXT"});
    }
  }
  // A short write (no cause named) is a failed write too.
  TestEngine t;
  write_temp(t, "CONFIG.TMP", "new\r\n");
  t.dir.write("CONFIG.TXT", "old\r\n");
  t.env->short_writes(2);
  t.report.answers = {Answer::Default};
  RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
  EXPECT_EQ(t.dir.read("CONFIG.TXT"), "old\r\n");
  EXPECT_EQ(t.dir.list(), (Names{"CONFIG.TMP", "CONFIG.TXT"}));
  ASSERT_EQ(t.report.seen.size(), 1u);
  EXPECT_EQ(t.report.seen[0].general_code, 24);
  EXPECT_EQ(t.db->kept_outputs(), Names{"CONFIG.TXT"});
}

// The new file is in place but the folder's commit failed: reported, and
// the run is not a complete success, though the target is not "kept".
TEST(CopyFinishTest, FolderCommitFailureAfterTheRenameIsReported) {
  TestEngine t;
  write_temp(t, "CONFIG.TMP", "new\r\n");
  t.dir.write("CONFIG.TXT", "old\r\n");
  t.env->fail(Call::SyncFolder, EIO);
  t.report.answers = {Answer::Default};
  RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
  ASSERT_EQ(t.report.seen.size(), 1u);
  EXPECT_EQ(t.report.seen[0].general_code, 24);
  EXPECT_EQ(t.report.seen[0].subcode, 1011);
  EXPECT_EQ(t.report.seen[0].os_code, 29);
  EXPECT_EQ(t.dir.read("CONFIG.TXT"), "new\r\n");
  EXPECT_FALSE(t.db->complete());
  EXPECT_TRUE(t.db->kept_outputs().empty());
}

// What the user made of the target: its permissions stay, a read-only file
// or a folder is not replaced (and that is said), and a symbolic link is
// replaced by the file while what it points at stays as it was.
TEST(CopyFinishTest, TargetsTheUserShaped) {
  {
    TestEngine t;
    write_temp(t, "CONFIG.TMP", "new\r\n");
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
    write_temp(t, "CONFIG.TMP", "new\r\n");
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
    write_temp(t, "CONFIG.TMP", "new\r\n");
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
    write_temp(t, "CONFIG.TMP", "new\r\n");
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
  write_temp(t, "CONFIG.TMP", "new\r\n");
  t.dir.write("CONFIG.TXT", "old\r\n");
  testing::LockingChild child(t.dir.file("CONFIG.TXT"), LOCK_SH);
  ASSERT_TRUE(child.locked());
  RUN_COMMAND(*t.db, "copy CONFIG.TMP /A CONFIG.TXT /B");
  child.let_go();

  EXPECT_EQ(t.dir.read("CONFIG.TXT"), "old\r\n");
  EXPECT_EQ(t.dir.list(), (Names{"CONFIG.TMP", "CONFIG.TXT"}));
  EXPECT_TRUE(t.report.seen.empty());
  EXPECT_EQ(t.db->kept_outputs(), Names{"CONFIG.TXT"});
}

}  // namespace
}  // namespace confmerge
