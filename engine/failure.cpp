/*
 * Turns a catalogue failure into a record that copies its texts, so it does not depend on the
 * caller's string views.
 */
#include "engine/failure.h"

namespace confmerge {

FailureRecord make_failure(const Failure& failure, Offers offers, const About& about) {
  FailureRecord f;
  f.general_code = failure.general_code;
  f.subsystem = std::string(failure.subsystem);
  f.subcode = failure.subcode;
  // A code outside the catalogue gives an empty description.
  f.description = std::string(description_of(failure.general_code));
  f.file_name = std::string(about.file_name);
  f.operation = std::string(about.operation);
  f.os_code = about.os_code;
  f.can_retry = offers.retry;
  f.can_default = offers.dflt;
  return f;
}

}  // namespace confmerge
