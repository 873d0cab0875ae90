// Running out of memory reaches the user through the failure report, like
// any failed operation, instead of ending the process without a word.
//
// While an OutOfMemoryReport lives, an allocation that fails is reported as
// "Error MEMORY/1000  Not enough memory (DOS Error 8)", Retry and Quit, with
// the chain of routines active at the failed allocation. A reserve block
// kept aside is given back first, so that the report itself can allocate.
// Retry tries the allocation again; Quit ends the run (RunEnded) and the
// driver closes the tables as after any Quit. Should memory run out again
// while the report is being made, the allocation throws std::bad_alloc.
#pragma once

#include <string>

#include "engine/failure.h"

namespace confmerge {

FailureRecord out_of_memory_failure();

// What the driver writes when std::bad_alloc reached it: the report could
// not be made, so there is no trace to give.
std::string out_of_memory_text();

class OutOfMemoryReport {
 public:
  explicit OutOfMemoryReport(FailureReport& report);
  ~OutOfMemoryReport();
  OutOfMemoryReport(const OutOfMemoryReport&) = delete;
  OutOfMemoryReport& operator=(const OutOfMemoryReport&) = delete;

 private:
  static void on_failed_allocation();
  void take_reserve();
  void give_back_reserve();

  FailureReport& report_;
  void* reserve_ = nullptr;
  bool reporting_ = false;
  OutOfMemoryReport* outer_;
  void (*previous_handler_)();
};

}  // namespace confmerge
