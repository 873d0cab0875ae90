// record_plan: runs confmerge once in FOLDER, through a platform layer that
// notes what the run does to files, and writes that as the I/O plan the
// floor program (io_floor) replays.
//
//   record_plan FOLDER PLAN
//
// One line per event, in the order the run finishes them:
//   file NAME CREATED READ WRITE LENGTH SYNCED
//       a file was open from an open or create until it was closed: CREATED
//       1 when the run made it, READ and WRITE the bytes the floor must move
//       (capped at the file's LENGTH at close: a table rewritten in part, or
//       read in several passes, costs the floor one pass), SYNCED 1 when the
//       run committed it to disk before closing it
//   erase NAME
//   rename FROM TO
//   syncdir
// Names are as the run passed them; the floor resolves them in the folder
// without regard to case, as the run does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/run.h"
#include "platform/env.h"
#include "platform/posix_env.h"

namespace {

using confmerge::platform::Date;
using confmerge::platform::Env;
using confmerge::platform::File;
using confmerge::platform::FoundEntry;
using confmerge::platform::IoResult;

class Plan {
 public:
  void add(std::string line) { lines_.push_back(std::move(line)); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// A file of the real platform whose traffic is counted; closing it adds its
// line to the plan.
class NotedFile final : public File {
 public:
  NotedFile(Plan& plan, std::string name, bool created, std::unique_ptr<File> target)
      : plan_(plan), name_(std::move(name)), created_(created), target_(std::move(target)) {}

  ~NotedFile() override {
    int error = 0;
    const std::int64_t length = std::max<std::int64_t>(target_->length(&error), 0);
    target_.reset();
    const auto cap = static_cast<std::uint64_t>(length);
    const std::uint64_t write = created_ ? cap : std::min(written_, cap);
    plan_.add("file " + name_ + " " + (created_ ? "1 " : "0 ") + std::to_string(std::min(read_, cap)) +
              " " + std::to_string(write) + " " + std::to_string(length) + (synced_ ? " 1" : " 0"));
  }

  IoResult read_at(std::uint64_t offset, void* buf, std::size_t n) override {
    IoResult r = target_->read_at(offset, buf, n);
    read_ += r.bytes;
    return r;
  }
  IoResult write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    IoResult r = target_->write_at(offset, buf, n);
    written_ += r.bytes;
    return r;
  }
  std::int64_t length(int* error) override { return target_->length(error); }
  int truncate(std::uint64_t len) override { return target_->truncate(len); }
  int sync() override {
    synced_ = true;
    return target_->sync();
  }

 private:
  Plan& plan_;
  std::string name_;
  bool created_;
  std::unique_ptr<File> target_;
  std::uint64_t read_ = 0;
  std::uint64_t written_ = 0;
  bool synced_ = false;
};

class NotingEnv final : public Env {
 public:
  NotingEnv(Plan& plan, std::unique_ptr<Env> target) : plan_(plan), target_(std::move(target)) {}

  std::unique_ptr<File> create_exclusive(std::string_view name, int* error) override {
    return wrap(name, true, target_->create_exclusive(name, error));
  }
  std::unique_ptr<File> open_exclusive(std::string_view name, int* error) override {
    return wrap(name, false, target_->open_exclusive(name, error));
  }
  std::unique_ptr<File> open_shared(std::string_view name, int* error) override {
    return wrap(name, false, target_->open_shared(name, error));
  }
  bool erase(std::string_view name) override {
    const bool ok = target_->erase(name);
    if (ok) plan_.add("erase " + std::string(name));
    return ok;
  }
  int rename_over(std::string_view from, std::string_view to) override {
    const int e = target_->rename_over(from, to);
    if (e == 0) plan_.add("rename " + std::string(from) + " " + std::string(to));
    return e;
  }
  int sync_folder() override {
    plan_.add("syncdir");
    return target_->sync_folder();
  }
  std::unique_ptr<File> create_beside(std::string_view target, std::string_view name,
                                      int* error) override {
    return wrap(name, true, target_->create_beside(target, name, error));
  }
  bool find_first(std::string_view pattern, Admit admit, FoundEntry* found, int* error) override {
    return target_->find_first(pattern, admit, found, error);
  }
  std::unique_ptr<confmerge::platform::FolderLock> lock_folder(int* error) override {
    return target_->lock_folder(error);
  }
  Date today() override { return target_->today(); }
  void write_error(std::string_view bytes) override { target_->write_error(bytes); }
  void write_output(std::string_view bytes) override { target_->write_output(bytes); }
  int read_key() override { return -1; }  // a failure ends the recording run
  int interrupted() override { return 0; }
  bool has_terminal() override { return false; }

 private:
  std::unique_ptr<File> wrap(std::string_view name, bool created, std::unique_ptr<File> file) {
    if (!file) return nullptr;
    return std::make_unique<NotedFile>(plan_, std::string(name), created, std::move(file));
  }

  Plan& plan_;
  std::unique_ptr<Env> target_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER PLAN\n", argv[0]);
    return 2;
  }
  Plan plan;
  int status = 0;
  {
    NotingEnv env(plan, confmerge::platform::make_posix_env(argv[1]));
    auto dialog = confmerge::make_plain_dialog(env);
    status = confmerge::run(env, *dialog, argv[1]);
  }
  if (status != 0) {
    std::fprintf(stderr, "%s: the run in %s ended with status %d\n", argv[0], argv[1], status);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::perror(argv[2]);
    return 2;
  }
  for (const std::string& line : plan.lines()) std::fprintf(out, "%s\n", line.c_str());
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 2;
  }
  return 0;
}
