#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/env_wrapper.h"
#include "platform/mem_env.h"
#include "sweep/backend.h"

namespace confmerge::sweep {

namespace {

// A run's base Env: the folder's MemEnv, kept alive while the run holds it.
class SharedMem final : public platform::EnvWrapper {
 public:
  explicit SharedMem(std::shared_ptr<platform::MemEnv> mem)
      : EnvWrapper(*mem), mem_(std::move(mem)) {}

 private:
  std::shared_ptr<platform::MemEnv> mem_;
};

class MemBackend final : public Backend {
 public:
  explicit MemBackend(bool missing_when_empty) : missing_when_empty_(missing_when_empty) {}

  std::unique_ptr<platform::Env> make_env() override {
    // The folder just laid out goes to its first run as it is; a later run
    // gets a new MemEnv over a copy, with nothing resolved or read yet.
    if (handed_out_) {
      auto next = std::make_shared<platform::MemEnv>();
      for (const std::string& name : mem_->names()) {
        if (std::optional<std::string> bytes = mem_->get(name))
          next->put(name, *bytes);
        else
          next->make_folder(name);
      }
      if (missing_when_empty_ && mem_->names().empty()) next->remove_folder();
      mem_ = std::move(next);
    }
    handed_out_ = true;
    return std::make_unique<SharedMem>(mem_);
  }

  void reset(const Files& files) override {
    mem_ = std::make_shared<platform::MemEnv>();
    for (const auto& [name, bytes] : files) mem_->put(name, bytes);
    if (missing_when_empty_ && files.empty()) mem_->remove_folder();
    handed_out_ = false;
  }

  Files files() override {
    Files out;
    for (const std::string& name : mem_->names())
      out[name] = mem_->get(name).value_or("<folder>");
    return out;
  }

 private:
  std::shared_ptr<platform::MemEnv> mem_ = std::make_shared<platform::MemEnv>();
  bool handed_out_ = false;
  bool missing_when_empty_;
};

}  // namespace

std::unique_ptr<Backend> make_mem_backend(bool missing_when_empty) {
  return std::make_unique<MemBackend>(missing_when_empty);
}

}  // namespace confmerge::sweep
