// Root running the program in a user's folder acts there with the user's
// rights: what it creates is the user's, and it reads nothing the user could
// not. Run with a real user, made for the test (so only as root).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_merge_support.h"
#include "e2e_state_support.h"
#include "support/test_support.h"

namespace confmerge::testing {
namespace {

// The user the tests act as, made when missing: no home, no login.
constexpr const char* kUser = "confmerge-test";

struct OwnersTest : ::testing::Test {
  uid_t uid = 0;
  gid_t gid = 0;
  ScratchDir parent;  // root's, open for the user to pass through
  std::string folder;
  ScratchDir state;  // root's $XDG_STATE_HOME
  // The program, where the other users can run it: the build may lie in a
  // folder only root can pass through (a checkout under /root, a private
  // temporary folder).
  std::string program;

  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "needs root: it makes a user and runs as root in its folder";
    if (getpwnam(kUser) == nullptr) {
      const std::string add =
          std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + kUser +
          " >/dev/null 2>&1";
      ASSERT_EQ(std::system(add.c_str()), 0) << "useradd failed";
    }
    const passwd* pw = getpwnam(kUser);
    ASSERT_NE(pw, nullptr);
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    ASSERT_EQ(chmod(parent.path().c_str(), 0711), 0);
    program = parent.file("confmerge");
    std::filesystem::copy_file(CONFMERGE_BIN, program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    folder = parent.file("env");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    copy_folder(source_path("examples"), folder);
    give_to_user(folder);
  }

  void give_to_user(const std::string& path) const {
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
    for (const auto& e : std::filesystem::directory_iterator(path)) {
      ASSERT_EQ(lchown(e.path().c_str(), uid, gid), 0) << e.path();
      if (!e.is_symlink()) {
        ASSERT_EQ(chmod(e.path().c_str(), 0600), 0) << e.path();
      }
    }
  }

  RunResult run_as_root() { return run_program_args(folder, {}, "", state.path()); }
  RunResult run_as_user(const std::string& state_home) {
    const uid_t u = uid;
    const gid_t g = gid;
    return run_program_args(
        folder, {}, "", state_home,
        [u, g] {
          if (setgroups(0, nullptr) != 0 || setgid(g) != 0 || setuid(u) != 0) _exit(126);
        },
        program);
  }
};

// A new output made by root in the user's folder is the user's, so the
// user's own next run can replace it.
TEST_F(OwnersTest, ANewOutputIsTheFolderOwners) {
  const RunResult r = run_as_root();
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((folder + "/CONFIG_C.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);

  ScratchDir user_state;
  ASSERT_EQ(chown(user_state.path().c_str(), uid, gid), 0);
  const RunResult mine = run_as_user(user_state.path());
  EXPECT_EQ(mine.status, 0) << mine.err;
}

// A file the owner may not read is not read by root for them either: a
// CONFIG.BAK that leads to root's private file is refused, and nothing of
// it reaches the user's files, the backups or the report.
TEST_F(OwnersTest, NothingTheOwnerCannotReadIsRead) {
  ScratchDir secret_place;  // root's, 0700
  const std::string secret = secret_place.file("private.txt");
  {
    std::ofstream out(secret, std::ios::binary);
    out << "SECRET = hunter2\r\n";
  }
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string bak = folder + "/CONFIG.BAK";
  ASSERT_EQ(unlink(bak.c_str()), 0);
  ASSERT_EQ(symlink(secret.c_str(), bak.c_str()), 0);
  ASSERT_EQ(lchown(bak.c_str(), uid, gid), 0);
  {
    std::ofstream out(folder + "/CONFIG.TXT", std::ios::binary | std::ios::app);
    out << "SECR = x\r\n";
  }

  const RunResult r = run_program_args(folder, {"--verbose"}, "", state.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("config.bak"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
  for (const auto& [path, bytes] : files_under(folder))
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos) << path;
  for (const auto& [path, bytes] : files_under(state.path()))
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos) << path;
}

// A user the password database does not know, with neither XDG_STATE_HOME
// nor HOME set, has no place for the backups: the run is refused, saying
// what to set, and nothing is touched; the preview, which keeps nothing,
// runs without them.
TEST_F(OwnersTest, NoPlaceForTheBackupsIsSaidWithWhatToDo) {
  constexpr uid_t kStranger = 54321;
  ASSERT_EQ(getpwuid(kStranger), nullptr) << "user 54321 is known here";
  const std::string open_folder = parent.file("open");
  ASSERT_EQ(mkdir(open_folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(open_folder.c_str(), 0777), 0);
  copy_folder(source_path("examples"), open_folder);
  for (const auto& e : std::filesystem::directory_iterator(open_folder))
    ASSERT_EQ(lchown(e.path().c_str(), kStranger, kStranger), 0) << e.path();
  const auto as_stranger = [] {
    unsetenv("XDG_STATE_HOME");
    unsetenv("HOME");
    if (setgroups(0, nullptr) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0) _exit(126);
  };
  const RunResult preview =
      run_program_args(open_folder, {"-n"}, "", state.path(), as_stranger, program);
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(preview.err, "");
  EXPECT_NE(preview.out.find("+++ CONFIG.TXT (merged)"), std::string::npos) << preview.out;
  const RunResult r = run_program_args(open_folder, {}, "", state.path(), as_stranger, program);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "confmerge: no folder for the backups: neither XDG_STATE_HOME nor HOME is an absolute "
            "path, and the password database has no home folder for user 54321; set "
            "XDG_STATE_HOME to a folder of yours\n");
  for (const char* name : {"CONFIG.TXT", "AUTOEXEC.TXT"}) {
    std::ifstream in(open_folder + "/" + name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              read_source(std::string("examples/") + name));
  }
}

}  // namespace
}  // namespace confmerge::testing
