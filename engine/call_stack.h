// The chain of active routines, for the "Called from" lines of a failure.
//
// Each routine of the run (MAIN, CREATE_DB, FIXUP_CONF, ...) and each engine
// operation keeps a Frame while it runs. A routine moves its frame's
// position to the step it is at; an engine operation stays at 0. The failure
// report reads the frames from the innermost outwards.
#pragma once

#include <functional>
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

  // Called as each routine or operation starts, before its frame is
  // entered: the point at which a run asked to end (by a signal) stops,
  // between two operations and never inside one. May throw.
  void set_checkpoint(std::function<void()> checkpoint) { checkpoint_ = std::move(checkpoint); }

 private:
  friend class Frame;
  std::vector<Entry> entries_;
  std::function<void()> checkpoint_;
};

class Frame {
 public:
  Frame(CallStack& stack, std::string_view name) : stack_(stack) {
    if (stack_.checkpoint_) stack_.checkpoint_();
    stack_.entries_.push_back({name, 0});
    index_ = stack_.entries_.size() - 1;
  }
  ~Frame() { stack_.entries_.resize(index_); }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // The step this routine is at, as the trace shows it.
  void step(int position) { stack_.entries_[index_].position = position; }

 private:
  CallStack& stack_;
  std::size_t index_;
};

}  // namespace confmerge
