// The chain of active routines, for the "Called from" lines of a failure.
//
// Each routine of the run (MAIN, CREATE_DB, FIXUP_CONF, ...) and each engine
// operation keeps a Frame while it runs. A routine moves its frame's
// position to the step it is at; an engine operation stays at 0. The failure
// report reads the frames from the innermost outwards.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace confmerge {

class CallStack {
 public:
  struct Entry {
    std::string_view name;  // a literal: the routine's or operation's name
    int position = 0;
  };
  // Innermost last.
  const std::vector<Entry>& entries() const { return entries_; }

  CallStack() { entries_.reserve(kTypicalDepth); }

  // Called (with `context`) as each routine or operation starts, before its
  // frame is entered: the point at which a run asked to end (by a signal)
  // stops, between two operations and never inside one. May throw. A plain
  // function: a run passes here once for every operation on a record.
  using Checkpoint = void (*)(void* context);
  void set_checkpoint(Checkpoint checkpoint, void* context) {
    checkpoint_ = checkpoint;
    context_ = context;
  }

 private:
  friend class Frame;
  // Routines within routines within operations: no run goes deeper.
  static constexpr std::size_t kTypicalDepth = 32;
  std::vector<Entry> entries_;
  Checkpoint checkpoint_ = nullptr;
  void* context_ = nullptr;
};

class Frame {
 public:
  Frame(CallStack& stack, std::string_view name) : stack_(stack) {
    if (stack_.checkpoint_ != nullptr) stack_.checkpoint_(stack_.context_);
    index_ = stack_.entries_.size();
    stack_.entries_.push_back({name, 0});
  }
  // Frames end in the reverse order of their start: this one is the last.
  ~Frame() { stack_.entries_.pop_back(); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // The step this routine is at, as the trace shows it.
  void step(int position) { stack_.entries_[index_].position = position; }

 private:
  CallStack& stack_;
  std::size_t index_;
};

}  // namespace confmerge
