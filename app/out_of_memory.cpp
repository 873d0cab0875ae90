#include "app/out_of_memory.h"

#include <cstdlib>
#include <new>

#include "app/failure_report.h"

namespace confmerge {

namespace {

constexpr int kDosOutOfMemory = 8;
// Enough for the report to compose its message and show the plain prompt
// or the box.
constexpr std::size_t kReserveBytes = std::size_t{1} << 20;

OutOfMemoryReport* g_active = nullptr;

}  // namespace

FailureRecord out_of_memory_failure() {
  return make_failure(memory::kExhausted, kQuitRetry, {.os_code = kDosOutOfMemory});
}

std::string out_of_memory_text() {
  const FailureRecord failure = out_of_memory_failure();
  return quit_text(compose_message(failure), os_note(failure), CallStack{});
}

OutOfMemoryReport::OutOfMemoryReport(FailureReport& report)
    : report_(report), outer_(g_active), previous_handler_(std::get_new_handler()) {
  take_reserve();
  g_active = this;
  std::set_new_handler(&OutOfMemoryReport::on_failed_allocation);
}

OutOfMemoryReport::~OutOfMemoryReport() {
  std::set_new_handler(previous_handler_);
  g_active = outer_;
  give_back_reserve();
}

void OutOfMemoryReport::take_reserve() {
  // malloc, not new: a reserve that cannot be had is no failure to report.
  if (reserve_ == nullptr) reserve_ = std::malloc(kReserveBytes);
}

void OutOfMemoryReport::give_back_reserve() {
  std::free(reserve_);
  reserve_ = nullptr;
}

void OutOfMemoryReport::on_failed_allocation() {
  OutOfMemoryReport* self = g_active;
  // Out of memory again while the report is being made: nobody can be
  // asked any more.
  if (self == nullptr || self->reporting_) throw std::bad_alloc();
  struct Reporting {
    explicit Reporting(bool& flag) : flag_(flag) { flag_ = true; }
    ~Reporting() { flag_ = false; }
    bool& flag_;
  } reporting(self->reporting_);
  self->give_back_reserve();
  // Retry returns, and operator new tries the allocation again; Quit
  // throws RunEnded through the allocating code to the driver. Default is
  // not offered.
  self->report_.report(out_of_memory_failure());
  self->take_reserve();
}

}  // namespace confmerge
