// An Env that forwards every call to another one.
//
// A layer that changes or watches a few calls (fault injection, a record of
// the run's file traffic, the backups a run keeps) derives from this and
// overrides only those; everything else reaches the target unchanged.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace confmerge::platform {

// Calls go to the target object itself, so a call it makes on its own methods never reaches an
// override in a derived layer. With a MemEnv below, could_create_beside ends in MemEnv's own
// could_create, even when the layer overrides could_create. A layer that changes one operation
// must therefore also override the related ones that have to agree with it.
class EnvWrapper : public Env {
 public:
  // Borrows the target: owned_ stays null, and the caller must keep the target alive as long as
  // this object.
  explicit EnvWrapper(Env& target) : target_(&target) {}
  // Takes ownership of a target that must not be null, since every forwarded call dereferences it.
  // The pointer is read from owned_, because `owned` is already empty after the move.
  explicit EnvWrapper(std::unique_ptr<Env> owned) : owned_(std::move(owned)), target_(owned_.get()) {}

  // Calls made through this reference bypass the overrides of a derived layer.
  Env& target() const { return *target_; }

  // The File comes straight from the target, so its reads and writes do not pass through this
  // object. A layer that watches or fails them has to wrap the returned File as well.
  std::unique_ptr<File> create_exclusive(std::string_view name, int* error) override {
    return target_->create_exclusive(name, error);
  }
  // Here `target` is a file name that hides the accessor of the same name; the Env is target_.
  std::unique_ptr<File> create_beside(std::string_view target, std::string_view name,
                                      int* error) override {
    return target_->create_beside(target, name, error);
  }
  std::unique_ptr<File> open_exclusive(std::string_view name, int* error) override {
    return target_->open_exclusive(name, error);
  }
  std::unique_ptr<File> open_shared(std::string_view name, int* error) override {
    return target_->open_shared(name, error);
  }
  bool erase(std::string_view name) override { return target_->erase(name); }
  int rename_over(std::string_view from, std::string_view to) override {
    return target_->rename_over(from, to);
  }
  int sync_folder() override { return target_->sync_folder(); }
  bool find_first(std::string_view pattern, Admit admit, FoundEntry* found, int* error) override {
    return target_->find_first(pattern, admit, found, error);
  }
  std::unique_ptr<FolderLock> lock_folder(int* error) override { return target_->lock_folder(error); }
  int could_create(std::string_view name) override { return target_->could_create(name); }
  int could_create_beside(std::string_view target, std::string_view name) override {
    return target_->could_create_beside(target, name);
  }
  int could_rename_over(std::string_view to) override { return target_->could_rename_over(to); }
  int could_erase(std::string_view name) override { return target_->could_erase(name); }
  int create_folder() override { return target_->create_folder(); }
  int folder_status(Status* out) override { return target_->folder_status(out); }
  int folder_identity(FolderIdentity* out) override { return target_->folder_identity(out); }
  int list(std::vector<std::string>* names) override { return target_->list(names); }
  int read_link(std::string_view name, std::string* target) override {
    return target_->read_link(name, target);
  }
  int make_link(std::string_view target, std::string_view name) override {
    return target_->make_link(target, name);
  }
  Date today() override { return target_->today(); }
  int write_error(std::string_view bytes) override { return target_->write_error(bytes); }
  int write_output(std::string_view bytes) override { return target_->write_output(bytes); }
  int read_key() override { return target_->read_key(); }
  bool key_follows(int wait_ms) override { return target_->key_follows(wait_ms); }
  void discard_typeahead() override { target_->discard_typeahead(); }
  bool keys_typed() override { return target_->keys_typed(); }
  int interrupted() override { return target_->interrupted(); }
  bool has_terminal() override { return target_->has_terminal(); }

 private:
  // Must stay declared before target_: members are initialised in declaration order, and the
  // owning constructor reads owned_ to set target_.
  std::unique_ptr<Env> owned_;
  Env* target_;
};

}  // namespace confmerge::platform
