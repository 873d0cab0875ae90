#include "engine/failure.h"

namespace confmerge {

std::string_view description_of(int general_code) {
  switch (general_code) {
    case gen::kAliasMissing: return "Alias does not exist";
    case gen::kCreate: return "Create error";
    case gen::kOpen: return "Open error";
    case gen::kRead: return "Read error";
    case gen::kWrite: return "Write error";
    case gen::kCorruption: return "Corruption detected";
    case gen::kDataType: return "Data type error";
    case gen::kDataWidth: return "Data width error";
    case gen::kNoTable: return "Workarea not in use";
    case gen::kExclusiveRequired: return "Exclusive required";
    case gen::kReadOnly: return "Write not allowed";
    case gen::kMemory: return "Not enough memory";
    default: return "";
  }
}

FailureRecord make_failure(int general, std::string_view subsystem, int subcode, bool can_retry,
                           bool can_default) {
  FailureRecord f;
  f.general_code = general;
  f.subsystem = std::string(subsystem);
  f.subcode = subcode;
  f.description = std::string(description_of(general));
  f.can_retry = can_retry;
  f.can_default = can_default;
  return f;
}

}  // namespace confmerge
