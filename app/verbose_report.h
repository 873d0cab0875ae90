// The report of -v as text: what a run carried over and what it left
// behind, in the user's terms, from the facts gathered while it ran
// (report_facts.h). Written on standard error after the run (with -n,
// before the diff).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/report_facts.h"
#include "platform/env.h"

namespace confmerge {

// Makes the report's text and hands it to `write` a piece at a time (of
// about 64 KiB), so that a long report is never held whole. A part whose
// output the run did not replace is left out; a part that could not be
// told says why.
void write_verbose_report(const ReportFacts& facts, const std::function<void(std::string_view)>& write);

// The report on `console`'s standard error.
void write_verbose_report(const ReportFacts& facts, platform::Env& console);

// The whole text at once.
std::string verbose_report(const ReportFacts& facts);

}  // namespace confmerge
