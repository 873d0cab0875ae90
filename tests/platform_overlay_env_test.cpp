// The overlay a preview runs on: every call gives what it gives on the
// folder itself, the folder as the calls leave it is what the overlay
// shows, and the folder underneath is never changed. The scratch folder
// is private and goes when the preview ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/mem_env.h"
#include "platform/overlay_env.h"
#include "platform/posix_env.h"
#include "platform/scratch_folder.h"
#include "support/test_support.h"

namespace confmerge::platform {
namespace {

using confmerge::testing::ScratchDir;

std::string read_file(File& f) {
  int err = 0;
  const std::int64_t len = f.length(&err);
  std::string bytes(static_cast<std::size_t>(len < 0 ? 0 : len), '\0');
  bytes.resize(f.read_at(0, bytes.data(), bytes.size()).bytes);
  return bytes;
}

// What reading `name` gives: its bytes, or the error.
std::string read_name(Env& env, const std::string& name) {
  int err = 0;
  std::unique_ptr<File> f = env.open_shared(name, &err);
  return f ? "bytes " + read_file(*f) : "error " + std::to_string(err);
}

std::string found(Env& env, const std::string& pattern) {
  FoundEntry e;
  int err = 0;
  const bool yes = env.find_first(pattern, Env::Admit::FilesOnly, &e, &err);
  return yes ? e.name : "none, error " + std::to_string(err);
}

// A folder as a run finds it: two inputs, an old output, a read-only file,
// a folder where a name is wanted, and a file another program holds.
void fill(MemEnv& m) {
  m.put("CONFIG.BAK", "old lines\r\n");
  m.put("config.txt", "setup lines\r\n");
  m.put("CONFIG_C.TXT", "old coded\r\n");
  m.put("LOCKED.TXT", "kept\r\n", 0444);
  m.make_folder("conf_sor.dbf");
  m.put("HELD.TXT", "someone's\r\n");
}

// One call of a run, as text: what it gave.
using Step = std::function<std::string(Env&)>;

Step create(const std::string& name, const std::string& bytes) {
  return [=](Env& env) {
    int err = 0;
    std::unique_ptr<File> f = env.create_exclusive(name, &err);
    if (!f) return "create error " + std::to_string(err);
    f->write_at(0, bytes.data(), bytes.size());
    return std::string("created");
  };
}

// The copy finish: a new file beside the target, the target held, the
// rename over it.
Step replace(const std::string& target, const std::string& bytes) {
  return [=](Env& env) {
    int err = 0;
    std::unique_ptr<File> held = env.open_exclusive(target, &err);
    const std::string hold = held ? "held" : "not held " + std::to_string(err);
    std::unique_ptr<File> f = env.create_beside(target, "." + target + ".cmnew", &err);
    if (!f) return hold + ", create_beside error " + std::to_string(err);
    f->write_at(0, bytes.data(), bytes.size());
    f.reset();
    const int renamed = env.rename_over("." + target + ".cmnew", target);
    if (renamed != 0) env.erase("." + target + ".cmnew");
    return hold + ", renamed " + std::to_string(renamed);
  };
}

Step erase(const std::string& name) {
  return [=](Env& env) { return env.erase(name) ? std::string("erased") : std::string("kept"); };
}

// Writes through a hold on the file, as a table opened for writing is.
Step write_held(const std::string& name, const std::string& bytes) {
  return [=](Env& env) {
    int err = 0;
    std::unique_ptr<File> f = env.open_exclusive(name, &err);
    if (!f) return "open error " + std::to_string(err);
    f->truncate(0);
    f->write_at(0, bytes.data(), bytes.size());
    return "written, now " + read_file(*f);
  };
}

Step read(const std::string& name) {
  return [=](Env& env) { return read_name(env, name); };
}

Step search(const std::string& pattern) {
  return [=](Env& env) { return found(env, pattern); };
}

TEST(OverlayEnvTest, CallsGiveWhatTheyGiveOnTheFolderAndTheFolderStaysAsItWas) {
  const std::vector<std::pair<const char*, std::vector<Step>>> scripts = {
      {"a work file made, read back, erased, made again",
       {create("conf_old.dbf", "table"), read("CONF_OLD.DBF"), search("conf_old.dbf"),
        erase("conf_old.dbf"), read("conf_old.dbf"), search("conf_old.dbf"), erase("conf_old.dbf"),
        create("conf_old.dbf", "again"), read("conf_old.dbf")}},
      {"outputs replaced, one of them new",
       {replace("CONFIG.TXT", "merged\r\n"), read("CONFIG.TXT"), read("config.txt"),
        search("CONFIG.TXT"), replace("CONFIG_C.TXT", ""), read("CONFIG_C.TXT"),
        replace("AUTOEXEC.TXT", "script\r\n"), read("AUTOEXEC.TXT"), search("AUTOEXEC.*"),
        search(".CONFIG.TXT.cmnew")}},
      {"the folder's own files erased",
       {erase("CONFIG_C.TXT"), read("CONFIG_C.TXT"), search("CONFIG_C.TXT"), erase("CONFIG.BAK"),
        search("CONFIG.BAK"), erase("CONFIG_C.TXT")}},
      {"what the folder refuses",
       {replace("LOCKED.TXT", "x"), erase("LOCKED.TXT"), create("locked.txt", "x"),
        create("CONF_SOR.DBF", "x"), erase("conf_sor.dbf"), replace("conf_sor.dbf", "x"),
        replace("HELD.TXT", "x"), erase("HELD.TXT"), create("HELD.TXT", "x"), read("HELD.TXT"),
        write_held("HELD.TXT", "x"), write_held("LOCKED.TXT", "x"), read("LOCKED.TXT")}},
      {"a file of the folder written through a hold",
       {write_held("config.txt", "changed"), read("CONFIG.TXT"), write_held("CONFIG.TXT", "twice"),
        read("CONFIG.TXT"), replace("CONFIG.TXT", "replaced"), read("CONFIG.TXT")}},
  };
  for (const auto& [what, steps] : scripts) {
    MemEnv direct, folder, scratch;
    fill(direct);
    fill(folder);
    // Another program holds HELD.TXT in both.
    int err = 0;
    std::unique_ptr<File> other_direct = direct.open_shared("HELD.TXT", &err);
    std::unique_ptr<File> other_folder = folder.open_shared("HELD.TXT", &err);
    ASSERT_TRUE(other_direct && other_folder);
    const std::vector<std::string> names_before = folder.names();
    OverlayEnv overlay(folder, scratch);
    for (std::size_t i = 0; i < steps.size(); ++i)
      EXPECT_EQ(steps[i](overlay), steps[i](direct)) << what << ", step " << i + 1;
    // The overlay shows the folder the calls made.
    for (const std::string& name : direct.names())
      EXPECT_EQ(read_name(overlay, name), read_name(direct, name)) << what << ": " << name;
    for (const std::string& name : folder.names())
      EXPECT_EQ(read_name(overlay, name), read_name(direct, name)) << what << ": " << name;
    // The folder itself is as it was.
    MemEnv untouched;
    fill(untouched);
    EXPECT_EQ(folder.names(), names_before) << what;
    for (const std::string& name : untouched.names())
      EXPECT_EQ(folder.get(name), untouched.get(name)) << what << ": " << name;
  }
}

TEST(OverlayEnvTest, FateTellsWhatTheRunLeftUnderEachName) {
  MemEnv folder, scratch;
  fill(folder);
  OverlayEnv overlay(folder, scratch);
  replace("CONFIG.TXT", "merged\r\n")(overlay);
  create("CONFIG.TMP", "temp")(overlay);
  erase("config.tmp")(overlay);
  erase("CONFIG_C.TXT")(overlay);
  EXPECT_EQ(overlay.fate("config.txt"), OverlayEnv::Fate::Written);
  EXPECT_EQ(overlay.fate("CONFIG.TMP"), OverlayEnv::Fate::Erased);
  EXPECT_EQ(overlay.fate("CONFIG_C.TXT"), OverlayEnv::Fate::Erased);
  EXPECT_EQ(overlay.fate("CONFIG.BAK"), OverlayEnv::Fate::Untouched);
  int err = 0;
  std::unique_ptr<File> written = overlay.open_written("CONFIG.TXT", &err);
  ASSERT_TRUE(written) << err;
  EXPECT_EQ(read_file(*written), "merged\r\n");
  EXPECT_FALSE(overlay.open_written("CONFIG.BAK", &err));
  EXPECT_EQ(err, ENOENT);
  // Everything the run made or moved is in the scratch folder alone.
  EXPECT_EQ(scratch.names(), (std::vector<std::string>{"CONFIG.TXT"}));
}

// A listing and a link read see the folder as the run left it; no link is
// made in the folder.
TEST(OverlayEnvTest, ListingAndLinksSeeTheRunsChanges) {
  MemEnv folder, scratch;
  fill(folder);
  folder.put_link("OLD.LNK", "CONFIG.BAK");
  const std::vector<std::string> before = folder.names();
  OverlayEnv overlay(folder, scratch);
  replace("CONFIG.TXT", "merged\r\n")(overlay);
  create("conf_old.dbf", "table")(overlay);
  erase("CONFIG_C.TXT")(overlay);
  std::vector<std::string> names;
  ASSERT_EQ(overlay.list(&names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CONFIG.BAK", "HELD.TXT", "LOCKED.TXT", "OLD.LNK",
                                             "conf_old.dbf", "conf_sor.dbf", "config.txt"}));
  std::string target;
  EXPECT_EQ(overlay.read_link("old.lnk", &target), 0);
  EXPECT_EQ(target, "CONFIG.BAK");
  EXPECT_EQ(overlay.read_link("CONFIG.TXT", &target), EINVAL);
  EXPECT_EQ(overlay.read_link("CONFIG_C.TXT", &target), ENOENT);
  EXPECT_EQ(overlay.make_link("CONFIG.BAK", "NEW.LNK"), ENOTSUP);
  EXPECT_EQ(folder.names(), before);
}

TEST(ScratchFolderTest, PrivateUnderTheTemporaryFolderAndGoneAfterwards) {
  ScratchDir tmp;
  ScratchDir user;
  struct Case {
    const char* tmpdir;  // nullptr: unset
    std::string avoid;
    std::string parent;
  };
  const std::vector<Case> cases = {
      {tmp.path().c_str(), "", tmp.path()},
      {"relative/path", "", "/tmp"},
      {nullptr, "", "/tmp"},
      // Never in the user's folder, even when TMPDIR names it.
      {user.path().c_str(), user.path(), "/tmp"},
  };
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_value = saved ? saved : "";
  for (const Case& c : cases) {
    if (c.tmpdir)
      setenv("TMPDIR", c.tmpdir, 1);
    else
      unsetenv("TMPDIR");
    int err = 0;
    std::unique_ptr<ScratchFolder> scratch = ScratchFolder::make(c.avoid, &err);
    ASSERT_TRUE(scratch) << err;
    const std::string path = scratch->path();
    EXPECT_EQ(path.substr(0, c.parent.size() + 1), c.parent + "/") << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Files in it go with it.
    std::unique_ptr<File> f = scratch->env().create_exclusive("CONF_OLD.DBF", &err);
    ASSERT_TRUE(f) << err;
    f.reset();
    scratch.reset();
    EXPECT_NE(stat(path.c_str(), &st), 0) << path << " is still there";
  }
  if (saved)
    setenv("TMPDIR", saved_value.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_TRUE(user.list().empty());
}

}  // namespace
}  // namespace confmerge::platform
