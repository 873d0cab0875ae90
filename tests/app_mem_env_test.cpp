// A whole run in memory is the run on disk: same outputs, byte for byte,
// same status and messages, same names left in the folder.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "app/dialog.h"
#include "app/run.h"
#include "platform/env_wrapper.h"
#include "platform/mem_env.h"
#include "platform/posix_env.h"
#include "support/locking_child.h"
#include "support/test_support.h"

namespace confmerge {
namespace {

using platform::Env;
using platform::MemEnv;
using testing::LockingChild;
using testing::ScratchDir;

// The console of a run under test: the date MemEnv gives when alone,
// standard error and output kept, keys from a script. Files go to the Env
// it wraps.
class ScriptedConsole final : public platform::EnvWrapper {
 public:
  ScriptedConsole(Env& files, std::string keys) : EnvWrapper(files), keys_(std::move(keys)) {}
  // Both runs get the same fixed date, so output that depends on the day cannot make them differ.
  platform::Date today() override { return {2026, 12, 13}; }
  int write_error(std::string_view bytes) override {
    error_.append(bytes);
    return 0;
  }
  int write_output(std::string_view bytes) override {
    output_.append(bytes);
    return 0;
  }
  int read_key() override {
    if (next_ == keys_.size()) return -1;
    // The cast keeps bytes of 0x80 and above positive. With a signed char, 0xFF would otherwise
    // become -1 and look like the end of the input.
    return static_cast<unsigned char>(keys_[next_++]);
  }
  int interrupted() override { return 0; }
  bool has_terminal() override { return false; }

  const std::string& error() const { return error_; }
  const std::string& output() const { return output_; }

 private:
  std::string keys_;
  std::size_t next_ = 0;
  std::string error_;
  std::string output_;
};

// What a run leaves: its status, its messages, and every entry with its bytes.
struct Outcome {
  int status = -1;
  std::string error;
  std::string output;
  std::map<std::string, std::string> files;
};

using Files = std::map<std::string, std::string>;

// One starting situation, run once on disk and once in memory. A null held means that no other
// program has a file open, and empty keys mean that the first key read already finds the input
// ended.
struct Shape {
  const char* name;
  Files inputs;
  const char* held = nullptr;  // an input another program holds ...
  int hold_op = LOCK_EX;       // ... this way
  mode_t config_txt_mode = 0644;
  std::string keys;  // the user's answers to failures
};

Outcome run_on_disk(const Shape& shape) {
  ScratchDir dir;
  for (const auto& [name, bytes] : shape.inputs) dir.write(name, bytes);
  // The mode is set after the contents are written, as a read-only file could not normally be
  // opened for writing. The check is for the exact name, so the shape with "Config.Txt" keeps its
  // default mode.
  if (shape.inputs.count("CONFIG.TXT")) chmod(dir.file("CONFIG.TXT").c_str(), shape.config_txt_mode);
  std::unique_ptr<LockingChild> holder;
  if (shape.held) {
    // The lock must be in place before the run starts, and locked() confirms it. Otherwise the run
    // could pass without ever meeting a file in use.
    holder = std::make_unique<LockingChild>(dir.file(shape.held), shape.hold_op);
    EXPECT_TRUE(holder->locked());
  }
  auto posix = platform::make_posix_env(dir.path());
  ScriptedConsole env(*posix, shape.keys);
  auto dialog = make_plain_dialog(env);
  Outcome out;
  out.status = run(env, *dialog);
  // Lets go of the held file before the folder is listed and read, so the hold cannot affect what
  // is collected.
  holder.reset();
  out.error = env.error();
  out.output = env.output();
  for (const auto& name : dir.list()) out.files[name] = dir.read(name);
  return out;
}

Outcome run_in_memory(const Shape& shape) {
  // EnvWrapper needs an Env to wrap, but the files under test live in env below. The check at the
  // end that this one is still empty shows that no file operation strayed into the console.
  MemEnv unused;  // the console's own files: never touched
  ScriptedConsole console(unused, shape.keys);
  MemEnv env(&console);
  for (const auto& [name, bytes] : shape.inputs)
    env.put(name, bytes, name == "CONFIG.TXT" ? shape.config_txt_mode : 0644);
  // Another program's hold: a handle opened before the run.
  std::unique_ptr<platform::File> holder;
  if (shape.held) {
    int err = 0;
    // The handle's kind mirrors the lock taken on disk: exclusive for LOCK_EX, shared for LOCK_SH.
    // It stays open through the run and is released before the files are collected.
    holder = shape.hold_op == LOCK_EX ? env.open_exclusive(shape.held, &err)
                                      : env.open_shared(shape.held, &err);
    EXPECT_TRUE(holder) << err;
  }
  auto dialog = make_plain_dialog(env);
  Outcome out;
  out.status = run(env, *dialog);
  holder.reset();
  out.error = console.error();
  out.output = console.output();
  // An entry that has no bytes to return is kept under a marker, so its name still takes part in
  // the comparison.
  for (const auto& name : env.names()) out.files[name] = env.get(name).value_or("<folder>");
  EXPECT_TRUE(unused.names().empty());
  return out;
}

// Reads one folder level into a map from name to bytes. Names keep their case, which matters
// because the map is searched by exact name.
Files load(const std::string& folder) {
  Files files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') continue;  // repository metadata, not an input
    std::ifstream in(e.path(), std::ios::binary);
    files[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

const std::string kSource = CONFMERGE_SOURCE_DIR;

Shape shape(const char* name, Files inputs, const char* held = nullptr, int hold_op = LOCK_EX,
            mode_t config_txt_mode = 0644, std::string keys = "") {
  Shape s;
  s.name = name;
  s.inputs = std::move(inputs);
  s.held = held;
  s.hold_op = hold_op;
  s.config_txt_mode = config_txt_mode;
  s.keys = std::move(keys);
  return s;
}

// Covers complete, missing, empty and oddly cased inputs, then files in use and a read-only
// target. NoAutoexecBak lacks a file altogether, while EmptyInputs has all four with zero bytes.
// LowerCaseNames uses at(), which throws if an example is absent instead of testing an empty file.
std::vector<Shape> shapes() {
  const Files examples = load(kSource + "/examples");
  Files no_autoexec = examples;
  no_autoexec.erase("AUTOEXEC.BAK");
  std::vector<Shape> s;
  s.push_back(shape("Examples", examples));
  s.push_back(shape("ConfigWorked", load(kSource + "/tests/fixtures/config_worked/in")));
  s.push_back(shape("AutoexecWorked", load(kSource + "/tests/fixtures/autoexec_worked/in")));
  s.push_back(shape("NoAutoexecBak", no_autoexec));
  s.push_back(shape("EmptyInputs",
               {{"CONFIG.BAK", ""}, {"CONFIG.TXT", ""}, {"AUTOEXEC.BAK", ""}, {"AUTOEXEC.TXT", ""}}));
  s.push_back(shape("LowerCaseNames",
               {{"config.bak", examples.at("CONFIG.BAK")}, {"Config.Txt", examples.at("CONFIG.TXT")}}));
  s.push_back(shape("HeldConfigBak", examples, "CONFIG.BAK", LOCK_EX));
  s.push_back(shape("ReadConfigTxt", examples, "CONFIG.TXT", LOCK_SH));
  s.push_back(shape("HeldAutoexecTxt", examples, "AUTOEXEC.TXT", LOCK_EX));
  // The two read-only shapes differ only in their keys. Here the first question finds the input
  // ended; in the next one a single "d" is there to answer it.
  s.push_back(shape("ReadOnlyConfigTxtQuit", examples, nullptr, LOCK_EX, 0444, ""));
  s.push_back(shape("ReadOnlyConfigTxtDefault", examples, nullptr, LOCK_EX, 0444, "d"));
  return s;
}

TEST(MemEnvRunTest, RunInMemoryIsTheRunOnDisk) {
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.name);
    const Outcome disk = run_on_disk(s);
    const Outcome mem = run_in_memory(s);
    EXPECT_EQ(mem.status, disk.status);
    EXPECT_EQ(mem.error, disk.error);
    EXPECT_EQ(mem.output, disk.output);
    // The sizes are compared first, then the names in both directions, so a failure tells which
    // file is extra and on which side. Contents are compared as hex, which keeps control bytes
    // readable in the failure message.
    EXPECT_EQ(mem.files.size(), disk.files.size());
    for (const auto& [name, bytes] : disk.files) {
      auto it = mem.files.find(name);
      if (it == mem.files.end()) {
        ADD_FAILURE() << name << " left on disk, not in memory";
        continue;
      }
      EXPECT_EQ(testing::hex(it->second), testing::hex(bytes)) << name;
    }
    for (const auto& [name, bytes] : mem.files)
      EXPECT_TRUE(disk.files.count(name)) << name << " left in memory, not on disk";
  }
}

// The comparison above is only worth something if the runs did their work:
// the worked fixtures' expected outputs, in memory.
TEST(MemEnvRunTest, WorkedFixturesInMemory) {
  for (const char* fixture : {"config_worked", "autoexec_worked"}) {
    SCOPED_TRACE(fixture);
    const std::string base = kSource + "/tests/fixtures/" + fixture;
    const Outcome mem = run_in_memory(shape(fixture, load(base + "/in")));
    // No keys are scripted, so a failure that asked a question would meet the end of input. Status
    // 0 and empty error output show that the run got through without one.
    EXPECT_EQ(mem.status, 0);
    EXPECT_EQ(mem.error, "");
    for (const auto& [name, bytes] : load(base + "/expected")) {
      // Stops the test here if the file is missing, because at() on the next line would throw.
      ASSERT_TRUE(mem.files.count(name)) << name;
      EXPECT_EQ(testing::hex(mem.files.at(name)), testing::hex(bytes)) << name;
    }
    // The expected folder only says which files must exist. This loop looks for leftovers among
    // all names, so a work file that stayed behind fails the test even though nothing expected is
    // missing.
    for (const auto& [name, bytes] : mem.files) {
      EXPECT_EQ(name.find(".dbf"), std::string::npos) << "work file left: " << name;
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << "work file left: " << name;
    }
  }
}

}  // namespace
}  // namespace confmerge
