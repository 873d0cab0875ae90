// A file held by another process: its open failure is answered Default at
// once, with no dialog, and the run goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/dialog.h"
#include "app/failure_report.h"
#include "engine/create_db.h"
#include "engine/work_areas.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

// A dialog that must not be shown.
class NoDialog final : public Dialog {
 public:
  int shown = 0;
  DialogResult ask(std::string_view, std::string_view, const std::vector<std::string>&) override {
    ++shown;
    return {DialogResult::Kind::InputEnded, 0};
  }
};

// Holds an exclusive flock on a file in a child process until destroyed.
class HeldByAnotherProcess {
 public:
  explicit HeldByAnotherProcess(const std::string& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(path.c_str(), O_RDONLY);
      char c = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(1);
      if (read(release[0], &c, 1) < 0) _exit(1);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c = 0;
    if (read(ready[0], &c, 1) != 1 || c != 'y') throw std::runtime_error("child could not lock");
    close(ready[0]);
  }
  ~HeldByAnotherProcess() {
    close(release_);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(SharingViolation, OpenOfAHeldTableIsGivenUpWithoutADialog) {
  testing::ScratchDir dir;
  auto env = platform::make_posix_env(dir.path());
  NoDialog dialog;
  CallStack calls;
  ConsoleFailureReport report(*env, calls, dialog);
  Engine db(*env, report, calls);
  CREATE_DB(db);

  HeldByAnotherProcess holder(dir.file("conf_old.dbf"));
  EXPECT_FALSE(OPEN_TABLE(db, "conf_old"));
  EXPECT_EQ(dialog.shown, 0);
  EXPECT_EQ(db.current(), nullptr);

  // A create of a held file is no open failure: that one is asked about.
  EXPECT_THROW(CREATE_TABLE(db, "conf_old", ""), RunEnded);
  EXPECT_EQ(dialog.shown, 1);
}

}  // namespace
}  // namespace confmerge
