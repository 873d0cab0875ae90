/*
 * Runs the same calls on the in-memory Env and on the POSIX Env over a scratch directory, then
 * compares the text they return and, for the calls on single names, the folder they leave. The
 * disk run supplies the expected value, so both sides must start with matching entries, modes and
 * holds, and a new pair is built for each run. The cases after these use literal expectations:
 * folder creation and identity first, then MemEnv's own handles, byte offsets, choice among
 * spellings, folder lock and console capture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/env_wrapper.h"
#include "platform/mem_env.h"
#include "platform/posix_env.h"
#include "support/test_support.h"

namespace confmerge::platform {
namespace {

using confmerge::testing::ScratchDir;

// Sizes the buffer from length(), then shrinks it to the count read_at() reports, so a short read
// shows up as a shorter string instead of trailing zero bytes.
std::string read_all(File& f) {
  int err = 0;
  const std::int64_t len = f.length(&err);
  EXPECT_EQ(err, 0);
  std::string bytes(static_cast<std::size_t>(len), '\0');
  IoResult r = f.read_at(0, bytes.data(), bytes.size());
  EXPECT_EQ(r.error, 0);
  bytes.resize(r.bytes);
  return bytes;
}

// --- the same calls on MemEnv and PosixEnv give the same outcome -------------

// The folder every case starts from.
struct Entry {
  const char* name;
  const char* bytes;  // nullptr: a folder
  // Applied with chmod or mkdir on disk and passed to put() for a plain file. make_folder() takes
  // no mode, so a folder's mode reaches the disk side alone.
  mode_t mode;
};
// The calls ask for these entries in other letter cases, such as "Config.Txt" for CONFIG.TXT, so
// every hit on them depends on folded lookup. The entry src is the source that rename_onto moves
// under the name "SRC".
const Entry kFolder[] = {
    {"CONFIG.TXT", "cfg", 0644}, {"config.bak", "bak", 0644}, {"ro.txt", "ro", 0444},
    {"sub", nullptr, 0755},      {".hidden", "h", 0644},      {"src", "moved", 0644},
};

// What a folder holds: "name=bytes" per plain file, "name/" per folder.
std::string snapshot(const ScratchDir& dir) {
  // The entries are joined in the order list() gives them, so comparing this with the MemEnv
  // snapshot also needs names() to give the same order.
  std::string out;
  for (const auto& name : dir.list()) {
    struct stat st;
    // lstat looks at the entry itself; stat would follow a link and report its target.
    EXPECT_EQ(lstat(dir.file(name).c_str(), &st), 0);
    out += S_ISDIR(st.st_mode) ? name + "/ " : name + "=" + dir.read(name) + " ";
  }
  return out;
}

// A folder has no bytes, so get() gives no value and the "name/" form is used. An empty file does
// have a value and prints as "name=", which keeps the two apart.
std::string snapshot(const MemEnv& env) {
  std::string out;
  for (const auto& name : env.names()) {
    auto bytes = env.get(name);
    out += bytes ? name + "=" + *bytes + " " : name + "/ ";
  }
  return out;
}

// One call on `name`; what it gave. A file it returns is written to (and a
// file opened for reading is read), so the snapshot shows which entry it was.
using Call = std::function<std::string(Env&, const std::string&)>;

// The mark goes in at the end of what was read: "cfg" has length 3, so "+" lands at offset 3 and
// the snapshot shows "cfg+", while a newly created file shows "+" alone. The handle is owned here
// and closes on return, before the snapshot is taken.
std::string opened(std::unique_ptr<File> f, int err) {
  if (!f) return "err " + std::to_string(err);
  std::string seen = read_all(*f);
  f->write_at(seen.size(), "+", 1);
  return "ok " + seen;
}

const std::pair<const char*, Call> kCalls[] = {
    {"create_exclusive",
     [](Env& env, const std::string& name) {
       int err = -1;
       return opened(env.create_exclusive(name, &err), err);
     }},
    {"create_beside",
     [](Env& env, const std::string& name) {
       int err = -1;
       return opened(env.create_beside(name, ".new", &err), err);
     }},
    {"open_exclusive",
     [](Env& env, const std::string& name) {
       int err = -1;
       return opened(env.open_exclusive(name, &err), err);
     }},
    {"open_shared",
     [](Env& env, const std::string& name) {
       int err = -1;
       auto f = env.open_shared(name, &err);
       // A shared handle is only read, so this call should leave the snapshot as it was.
       return f ? "ok " + read_all(*f) : "err " + std::to_string(err);
     }},
    {"erase", [](Env& env, const std::string& name) { return std::to_string(env.erase(name)); }},
    {"rename_from",
     [](Env& env, const std::string& name) { return std::to_string(env.rename_over(name, "dest")); }},
    {"rename_onto",
     [](Env& env, const std::string& name) { return std::to_string(env.rename_over("SRC", name)); }},
    {"find_first",
     [](Env& env, const std::string& name) {
       std::string out;
       for (auto admit : {Env::Admit::AnyEntry, Env::Admit::FilesOnly}) {
         // A fresh entry for each filter keeps the name and flags of the first search out of the
         // second.
         FoundEntry e;
         int err = -1;
         const bool found = env.find_first(name, admit, &e, &err);
         out += found ? e.name + (e.regular ? " r" : "") + (e.folder ? " d" : "") +
                            (e.hidden ? " h" : "") + (e.system ? " s" : "")
                      : "none";
         // The error is added on a miss as well as on a hit. As it starts at -1, a search that
         // leaves it unset differs from one that sets it to 0.
         out += " err " + std::to_string(err) + "; ";
       }
       return out;
     }},
};

// Failure messages print the numeric value: 0 for None, 1 for Shared, 2 for Exclusive.
enum class Hold { None, Shared, Exclusive };

// The hold lasts as long as the returned handle, so the caller must keep it in a variable. None
// opens nothing and returns null with err still 0. The open is expected to succeed, so
// combinations that would be refused must be skipped by the caller.
std::unique_ptr<File> hold(Env& env, Hold how, const std::string& name) {
  int err = 0;
  std::unique_ptr<File> f;
  if (how == Hold::Shared) f = env.open_shared(name, &err);
  if (how == Hold::Exclusive) f = env.open_exclusive(name, &err);
  EXPECT_EQ(err, 0) << name;
  return f;
}

TEST(MemEnvConformanceTest, EveryCallOnEveryKindOfNameAsOnDisk) {
  // Patterns such as "*.bak" go to every call, not just find_first, which shows how the other
  // calls treat them as names. With "Src", rename_onto has the same entry as source and target.
  const char* names[] = {"missing", "Config.Txt", "RO.TXT", "sub", ".HIDDEN", "*.bak", "s?c", "Src"};
  // All 8 names run without a hold, the two plain files add a shared one and Config.Txt an
  // exclusive one. That makes 11 runs for each of the 8 calls, 88 in all.
  for (const auto& [call_name, call] : kCalls) {
    for (const char* name : names) {
      for (Hold how : {Hold::None, Hold::Shared, Hold::Exclusive}) {
        // The hold is on the entry the call names, when it is a plain file.
        const bool holdable = std::string(name) == "Config.Txt" || std::string(name) == "RO.TXT";
        if (how != Hold::None && !holdable) continue;
        if (how == Hold::Exclusive && std::string(name) == "RO.TXT") continue;  // refused

        // The calls erase, rename and write, so a pair reused from an earlier run would no longer
        // match kFolder.
        ScratchDir dir;
        MemEnv mem;
        for (const Entry& e : kFolder) {
          if (e.bytes) {
            dir.write(e.name, e.bytes);
            // The mode is set after the bytes are written, so 0444 cannot get in the way of the
            // write, and chmod, unlike a mode given at creation, is not reduced by the umask.
            ASSERT_EQ(chmod(dir.file(e.name).c_str(), e.mode), 0);
            mem.put(e.name, e.bytes, e.mode);
          } else {
            ASSERT_EQ(mkdir(dir.file(e.name).c_str(), e.mode), 0);
            mem.make_folder(e.name);
          }
        }
        auto posix = make_posix_env(dir.path());
        std::string on_disk, in_memory;
        {
          // The inner scope keeps the hold in place during the call and drops it before the
          // snapshots are compared.
          auto held = hold(*posix, how, name);
          on_disk = call(*posix, name);
        }
        {
          auto held = hold(mem, how, name);
          in_memory = call(mem, name);
        }
        const std::string where =
            std::string(call_name) + "(" + name + ") hold " + std::to_string(static_cast<int>(how));
        EXPECT_EQ(in_memory, on_disk) << where;
        // Checked after refused calls too, so a call that returns the right error but still
        // changes the folder fails here.
        EXPECT_EQ(snapshot(mem), snapshot(dir)) << where;
      }
    }
  }
}

// The calls for links, listing, a file's status and mode, and the folder
// itself: each gives on MemEnv what it gives on disk.
TEST(MemEnvConformanceTest, LinksListingModesAndTheFolderItselfAsOnDisk) {
  using Probe = std::function<std::string(Env&)>;
  const std::pair<const char*, Probe> probes[] = {
      {"read_link", [](Env& env) {
         std::string out;
         for (const char* name : {"link", "LINK", "dangling", "CONFIG.TXT", "missing"}) {
           // A new string for each name, so the target of an earlier link cannot appear beside a
           // later error.
           std::string target;
           const int err = env.read_link(name, &target);
           out += std::string(name) + ":" + std::to_string(err) + ":" + target + " ";
         }
         return out;
       }},
      {"through a link", [](Env& env) {
         int err = -1;
         auto f = env.open_shared("link", &err);
         std::string out = f ? "read " + read_all(*f) : "err " + std::to_string(err);
         // The shared handle has to go before the exclusive open and the erase below, or its hold
         // could decide their results.
         f.reset();
         // The comma operator makes the call first and then yields err. The returned handle is a
         // temporary that closes at the end of the statement, so the exclusive open on the next
         // line cannot still be holding the file when erase runs.
         out += " dangling " + std::to_string((env.open_shared("dangling", &err), err));
         out += " write " + std::to_string((env.open_exclusive("link", &err), err));
         out += " erase " + std::to_string(env.erase("link"));
         FoundEntry found;
         out += " find " + std::to_string(env.find_first("l*", Env::Admit::FilesOnly, &found, &err)) +
                found.name;
         // Of the entries set up for this probe, only the dangling link fits "d*", so this shows
         // whether FilesOnly admits a link whose target does not exist.
         out += " " + std::to_string(env.find_first("d*", Env::Admit::FilesOnly, &found, &err));
         return out;
       }},
      {"make_link", [](Env& env) {
         // The target comes first and the new name second. The second call therefore asks for a
         // link named config.txt, which CONFIG.TXT already occupies in another case.
         std::string out = std::to_string(env.make_link("CONFIG.TXT", "made")) + " " +
                           std::to_string(env.make_link("x", "config.txt"));
         std::string target;
         out += " " + std::to_string(env.read_link("made", &target)) + target;
         // A rename moves the link itself, over a plain file too.
         out += " " + std::to_string(env.rename_over("made", "CONFIG.TXT"));
         // Once the rename succeeds, the entry CONFIG.TXT is a link whose text is "CONFIG.TXT".
         // Reading it gives that text without following it.
         out += " " + std::to_string(env.read_link("CONFIG.TXT", &target)) + target;
         return out;
       }},
      {"list", [](Env& env) {
         std::vector<std::string> names;
         const int err = env.list(&names);
         // A directory listing has no defined order, so the names are sorted before they are
         // compared.
         std::sort(names.begin(), names.end());
         std::string out = std::to_string(err);
         for (const std::string& n : names) out += " " + n;
         return out;
       }},
      {"status and set_mode", [](Env& env) {
         int err = -1;
         auto f = env.open_shared("CONFIG.TXT", &err);
         if (!f) return "err " + std::to_string(err);
         Status st;
         const int got = f->status(&st);
         // Modes print in decimal here: 0640 reads as 416 and 0604 as 388.
         std::string out = std::to_string(got) + " kind " + std::to_string(static_cast<int>(st.kind)) +
                           " mode " + std::to_string(st.mode) + " mine " + std::to_string(st.runners);
         out += " set " + std::to_string(f->set_mode(0604));
         f->status(&st);
         return out + " now " + std::to_string(st.mode);
       }},
  };
  for (const auto& [what, probe] : probes) {
    // Each probe on a fresh pair: a file, a link to it and a dangling link.
    ScratchDir d;
    MemEnv m;
    d.write("CONFIG.TXT", "cfg");
    ASSERT_EQ(chmod(d.file("CONFIG.TXT").c_str(), 0640), 0);
    m.put("CONFIG.TXT", "cfg", 0640);
    ASSERT_EQ(symlink("CONFIG.TXT", d.file("link").c_str()), 0);
    m.put_link("link", "CONFIG.TXT");
    ASSERT_EQ(symlink("gone", d.file("dangling").c_str()), 0);
    m.put_link("dangling", "gone");
    auto p = make_posix_env(d.path());
    const std::string on_disk = probe(*p);
    EXPECT_EQ(probe(m), on_disk) << what;
  }
}

TEST(MemEnvConformanceTest, AMissingFolderIsMadeWithItsParentsForTheUserAlone) {
  ScratchDir dir;
  auto posix = make_posix_env(dir.file("a/b/state"));
  MemEnv mem;
  // A MemEnv starts with its folder in place, so it is removed to match the disk path, where a, b
  // and state are all absent.
  mem.remove_folder();
  for (Env* env : {posix.get(), static_cast<Env*>(&mem)}) {
    int err = -1;
    // Creating a file must fail here and must not make the folder as a side effect, which the
    // folder_status call below confirms.
    EXPECT_FALSE(env->create_exclusive("x", &err));
    EXPECT_EQ(err, ENOENT);
    Status st;
    EXPECT_EQ(env->folder_status(&st), ENOENT);
    EXPECT_EQ(env->create_folder(), 0);
    EXPECT_EQ(env->create_folder(), 0);  // made already: as it is
    ASSERT_EQ(env->folder_status(&st), 0);
    EXPECT_EQ(st.kind, EntryKind::Folder);
    EXPECT_EQ(st.mode, 0700u);
    EXPECT_TRUE(st.runners);
    EXPECT_TRUE(env->create_exclusive("x", &err)) << err;
  }
  struct stat parent;
  ASSERT_EQ(stat(dir.file("a").c_str(), &parent), 0);
  // The mask drops the file type bits of st_mode and keeps the permission and special bits, so the
  // parent made on the way is held to exactly 0700 as well.
  EXPECT_EQ(parent.st_mode & 07777, 0700u);
  // Something else under the name is not a folder to work in.
  dir.write("plain", "x");
  EXPECT_EQ(make_posix_env(dir.file("plain"))->create_folder(), ENOTDIR);
}

TEST(PosixEnvIdentityTest, AFolderKeepsItsIdentityThroughARename) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("f").c_str(), 0700), 0);
  FolderIdentity before, after, other;
  ASSERT_EQ(make_posix_env(dir.file("f"))->folder_identity(&before), 0);
  // The scratch path may itself run through a link, so the expected path is resolved too.
  EXPECT_EQ(before.real_path, std::filesystem::canonical(dir.file("f")).string());
  ASSERT_EQ(std::rename(dir.file("f").c_str(), dir.file("g").c_str()), 0);
  ASSERT_EQ(make_posix_env(dir.file("g"))->folder_identity(&after), 0);
  EXPECT_EQ(after.device, before.device);
  EXPECT_EQ(after.inode, before.inode);
  // Compared rather than expected to be true, because not every file system records a birth time.
  EXPECT_EQ(after.birth_known, before.birth_known);
  EXPECT_EQ(after.birth_seconds, before.birth_seconds);
  EXPECT_EQ(after.birth_nanoseconds, before.birth_nanoseconds);
  EXPECT_EQ(after.real_path, std::filesystem::canonical(dir.file("g")).string());
  // The first folder still exists as g, so its inode number is in use and the new folder under the
  // old name must get another one.
  ASSERT_EQ(mkdir(dir.file("f").c_str(), 0700), 0);
  ASSERT_EQ(make_posix_env(dir.file("f"))->folder_identity(&other), 0);
  EXPECT_NE(other.inode, before.inode);
}

// --- what only MemEnv needs to show ------------------------------------------

TEST(MemEnvTest, HandlesKeepTheBytesTheyOpened) {
  MemEnv env;
  env.put("CONFIG.TXT", "old");
  env.put("new", "fresh");
  int err = 0;
  auto before = env.open_shared("config.txt", &err);
  ASSERT_TRUE(before);
  EXPECT_EQ(env.rename_over("new", "CONFIG.TXT"), 0);
  EXPECT_EQ(read_all(*before), "old");  // the replaced file, still open
  before.reset();

  auto reader = env.open_shared("CONFIG.TXT", &err);
  ASSERT_TRUE(reader);
  // put() makes a new file under the name; the open handle keeps its own.
  env.put("CONFIG.TXT", "loaded");
  EXPECT_EQ(read_all(*reader), "fresh");
  EXPECT_EQ(env.get("CONFIG.TXT"), "loaded");
  reader.reset();

  auto writer = env.create_exclusive("work.dbf", &err);
  ASSERT_TRUE(writer);
  // The handle is released before the next open. Assigning over it would not do, because the
  // right-hand side runs while the old handle is still open.
  writer.reset();
  writer = env.open_exclusive("work.dbf", &err);
  ASSERT_TRUE(writer);
  writer.reset();
  EXPECT_TRUE(env.erase("work.dbf"));
  // The entry "new" is gone because the rename moved it, and work.dbf because it was erased.
  EXPECT_EQ(env.names(), (std::vector<std::string>{"CONFIG.TXT"}));
}

TEST(MemEnvTest, WritesAtOffsetsFillGapsAndTruncateCutsOrExtends) {
  MemEnv env;
  int err = 0;
  auto f = env.create_exclusive("t.dbf", &err);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->write_at(0, "hello world", 11).bytes, 11u);
  // Bytes 11 to 19 were never written and become zeros, so the length is 20 + 1 = 21.
  EXPECT_EQ(f->write_at(20, "!", 1).bytes, 1u);
  EXPECT_EQ(f->length(&err), 21);
  EXPECT_EQ(f->write_at(6, "WORLD", 5).bytes, 5u);  // in place
  // Covers offsets 18 to 21, which replaces the "!" at 20 and grows the file to 22 bytes.
  EXPECT_EQ(f->write_at(18, "abcd", 4).bytes, 4u);  // over the end
  char buf[8];
  // Eight bytes are asked for at offset 19 of 22, so three come back, and the short count is not
  // an error.
  IoResult r = f->read_at(19, buf, sizeof buf);  // short only at the end
  EXPECT_EQ(r.bytes, 3u);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(f->read_at(22, buf, 1).bytes, 0u);
  EXPECT_EQ(f->read_at(1000, buf, 1).bytes, 0u);
  // The length is passed because the literal contains zero bytes, at which a plain C string would
  // end. It is 11 bytes of text, 7 zeros and 4 letters.
  EXPECT_EQ(env.get("t.dbf"), std::string("hello WORLD\0\0\0\0\0\0\0abcd", 22));
  EXPECT_EQ(f->truncate(5), 0);
  // Growing again must give zeros, not the " W" that stood at offsets 5 and 6 before the cut.
  EXPECT_EQ(f->truncate(7), 0);
  EXPECT_EQ(f->sync(), 0);
  EXPECT_EQ(read_all(*f), std::string("hello\0\0", 7));
  // Growth past any real table is refused as a file-size limit, not a crash.
  EXPECT_EQ(f->write_at(std::uint64_t{1} << 40, "x", 1).error, EFBIG);
  EXPECT_EQ(f->truncate(std::uint64_t{1} << 40), EFBIG);
  // Neither refused call changed the file, which still has its 7 bytes.
  EXPECT_EQ(f->length(&err), 7);
}

TEST(MemEnvTest, NameReadIsTheNameReplaced) {
  MemEnv env;
  env.put("config.TXT", "read");
  env.put("Config.txt", "other");
  env.put("new", "merged");
  int err = 0;
  // The handle is dropped at once, yet the choice of spelling stays. No entry is spelled
  // CONFIG.TXT exactly, and the rename below goes to config.TXT because that is the one read.
  ASSERT_TRUE(env.open_shared("config.TXT", &err));
  EXPECT_EQ(env.rename_over("new", "CONFIG.TXT"), 0);
  EXPECT_EQ(env.get("config.TXT"), "merged");
  EXPECT_EQ(env.get("Config.txt"), "other");
  // Without an earlier read, the byte-order first.
  MemEnv fresh;
  fresh.put("config.TXT", "read");
  fresh.put("Config.txt", "other");
  fresh.put("new", "merged");
  EXPECT_EQ(fresh.rename_over("new", "CONFIG.TXT"), 0);
  // "C" (0x43) sorts before "c" (0x63), so Config.txt is chosen when nothing has been read.
  EXPECT_EQ(fresh.get("Config.txt"), "merged");
  // A name made later keeps the spelling it was made with.
  ASSERT_TRUE(fresh.create_exclusive("conf_SOR.dbf", &err));
  EXPECT_EQ(fresh.get("conf_SOR.dbf"), "");
  EXPECT_TRUE(fresh.erase("CONF_sor.DBF"));
}

TEST(MemEnvTest, ReplacementCopiesTheTargetsReadOnlyRefusal) {
  MemEnv env;
  env.put("CONFIG.TXT", "old", 0444);
  int err = 0;
  EXPECT_FALSE(env.create_beside("config.txt", ".new", &err));
  EXPECT_EQ(err, EACCES);
  // The refusal comes before anything is made, so no ".new" is left behind.
  EXPECT_EQ(env.names(), (std::vector<std::string>{"CONFIG.TXT"}));
  // A target whose mode lets the owner write gives a file that can go.
  env.put("CONFIG_C.TXT", "old", 0600);
  // The second argument is the whole name of the new file, not an ending added to the target's
  // name, which is why the erase below asks for ".new".
  auto f = env.create_beside("CONFIG_C.TXT", ".new", &err);
  ASSERT_TRUE(f) << err;
  f.reset();
  EXPECT_TRUE(env.erase(".new"));
}

TEST(MemEnvTest, FolderLockAdmitsOneHolder) {
  // Held by pointer so that the Env can be destroyed before its lock at the end of the case.
  auto env = std::make_unique<MemEnv>();
  int err = -1;
  auto lock = env->lock_folder(&err);
  ASSERT_TRUE(lock);
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(env->lock_folder(&err));
  EXPECT_EQ(err, kLockConflict);
  // The lock does not appear as an entry in the folder.
  EXPECT_TRUE(env->names().empty());
  lock.reset();
  lock = env->lock_folder(&err);
  EXPECT_TRUE(lock);
  env.reset();  // the lock may outlive its Env
  lock.reset();
}

// A console that names itself: what reaches it came through the MemEnv.
class MarkedConsole final : public EnvWrapper {
 public:
  // The two write calls are not overridden, so they pass through EnvWrapper to the base Env.
  explicit MarkedConsole(Env& base) : EnvWrapper(base) {}
  // This and the other fixed answers differ from what a MemEnv without a console gives (2026, -1,
  // 0 and false), so an answer from the wrong Env is noticed.
  Date today() override { return {1999, 1, 2}; }
  int read_key() override { return 'q'; }
  int interrupted() override { return 15; }
  bool has_terminal() override { return true; }
};

TEST(MemEnvTest, ConsoleIsCapturedOrForwarded) {
  MemEnv alone;
  const Date d = alone.today();
  EXPECT_EQ((std::vector<int>{d.year, d.month, d.day}), (std::vector<int>{2026, 12, 13}));
  alone.write_error("err1 ");
  alone.write_error("err2");
  alone.write_output("out");
  EXPECT_EQ(alone.error_output(), "err1 err2");
  EXPECT_EQ(alone.output(), "out");
  EXPECT_EQ(alone.read_key(), -1);
  EXPECT_EQ(alone.interrupted(), 0);
  EXPECT_FALSE(alone.has_terminal());
  EXPECT_TRUE(alone.names().empty());

  MemEnv sink;  // stands for the real console's streams
  MarkedConsole console(sink);
  // The console is passed by pointer, so sink and console are declared first and outlive dry.
  MemEnv dry(&console);
  dry.write_error("E");
  dry.write_output("O");
  EXPECT_EQ(sink.error_output(), "E");
  EXPECT_EQ(sink.output(), "O");
  // Forwarded text is not captured a second time in the MemEnv that forwards it.
  EXPECT_TRUE(dry.error_output().empty());
  EXPECT_EQ(dry.today().year, 1999);
  EXPECT_EQ(dry.read_key(), 'q');
  EXPECT_EQ(dry.interrupted(), 15);
  EXPECT_TRUE(dry.has_terminal());
}

TEST(MemEnvTest, LoadingAndInspecting) {
  MemEnv env;
  env.put("b", "2");
  env.put("B", "1");
  env.make_folder("dir");
  env.put("b", "3");  // replaces
  // The order is by byte: "B" (0x42), "b" (0x62), then "dir". Loading goes by exact spelling, so
  // "b" and "B" stay separate entries and the second put of "b" leaves "B" alone.
  EXPECT_EQ(env.names(), (std::vector<std::string>{"B", "b", "dir"}));
  EXPECT_EQ(env.get("b"), "3");
  EXPECT_EQ(env.get("B"), "1");
  EXPECT_EQ(env.get("dir"), std::nullopt);
  EXPECT_EQ(env.get("DIR"), std::nullopt);
  EXPECT_EQ(env.get("missing"), std::nullopt);
}

}  // namespace
}  // namespace confmerge::platform
