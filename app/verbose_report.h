// The report of -v as text: what a run carried over and what it left
// behind, in the user's terms, from the facts gathered while it ran
// (report_facts.h). Written on standard error after the run (with -n,
// before the diff).
#pragma once

#include <string>

#include "app/report_facts.h"

namespace confmerge {

// The report's text; a part whose output the run did not replace is left
// out, and a part that could not be told says why.
std::string verbose_report(const ReportFacts& facts);

}  // namespace confmerge
