// A File that forwards every call to another one it holds.
//
// A layer that watches or changes a few calls of an open file (the output
// a run holds while it compares it, the new output whose bytes are
// digested as they are written) derives from this and overrides only
// those, as EnvWrapper does for an Env.
#pragma once

#include <memory>
#include <utility>

#include "platform/env.h"

namespace confmerge::platform {

class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}

  File& target() const { return *target_; }

  IoResult read_at(std::uint64_t offset, void* buf, std::size_t n) override {
    return target_->read_at(offset, buf, n);
  }
  IoResult write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    return target_->write_at(offset, buf, n);
  }
  std::int64_t length(int* error) override { return target_->length(error); }
  int truncate(std::uint64_t len) override { return target_->truncate(len); }
  int sync() override { return target_->sync(); }
  void start_writeback(std::uint64_t offset, std::uint64_t n) override {
    target_->start_writeback(offset, n);
  }
  IoResult copy_to(File& to, std::uint64_t offset, bool* read_failed) override {
    return target_->copy_to(to, offset, read_failed);
  }
  int status(Status* out) override { return target_->status(out); }
  int set_mode(unsigned mode) override { return target_->set_mode(mode); }

 private:
  std::unique_ptr<File> target_;
};

}  // namespace confmerge::platform
