/*
 * Compares the folder a run left behind with the folder before it and with an undisturbed run on
 * the same inputs. violations() gets that reference from result(), which runs it on first need and
 * keeps it under the mask from normalized(). Each broken rule adds one line of text, so a single
 * run can report several.
 */
#include "sweep/promise.h"

#include <optional>

namespace confmerge::sweep {

namespace {

std::string describe(const std::optional<std::string>& v) {
  return v ? std::to_string(v->size()) + " bytes" : std::string("absent");
}

bool is_output(const std::string& name) {
  for (const char* o : kOutputs)
    if (name == o) return true;
  return false;
}

}  // namespace

// Drops the bits of absent inputs, so equal runs share one key and result() never creates an input
// that was not there. With kInputs[2] absent, 0b0101 becomes 0b0001.
unsigned Promise::normalized(unsigned emptied) const {
  unsigned mask = 0;
  for (std::size_t i = 0; i < kInputs.size(); ++i)
    if ((emptied >> i & 1u) && before_.count(kInputs[i])) mask |= 1u << i;
  return mask;
}

// The reference stays valid as more results are added, because std::map does not move its
// elements.
const Promise::Result& Promise::result(unsigned emptied) {
  const unsigned mask = normalized(emptied);
  auto it = results_.find(mask);
  if (it != results_.end()) return it->second;
  Files files = before_;
  for (std::size_t i = 0; i < kInputs.size(); ++i)
    if (mask >> i & 1u) files[kInputs[i]].clear();
  Result r;
  r.after = run_(files, &r.status);
  return results_.emplace(mask, std::move(r)).first->second;
}

const Files& Promise::complete(unsigned emptied) {
  return result(emptied).after;
}

std::vector<std::string> Promise::violations(const Outcome& o) {
  std::vector<std::string> v;
  const Result& done = result(o.emptied);
  if (done.status != 0)
    v.push_back("the undisturbed run itself ended with status " + std::to_string(done.status));
  if (o.endless) v.push_back("the run did not end by itself (stopped by the harness)");

  for (const char* name : {"CONFIG.BAK", "AUTOEXEC.BAK"}) {
    if (entry_of(o.after, name) != entry_of(before_, name))
      v.push_back(std::string(name) + " changed (" + describe(entry_of(before_, name)) + " -> " +
                  describe(entry_of(o.after, name)) + ")");
  }

  bool complete = true;
  for (std::size_t j = 0; j < kOutputs.size(); ++j) {
    const std::string name = kOutputs[j];
    const auto now = entry_of(o.after, name);
    const auto was = entry_of(before_, name);
    const auto result = entry_of(done.after, name);
    if (now == result) continue;
    // A held output may miss the complete result without spoiling status 0: held_outputs 0b010
    // excuses CONFIG_C.TXT. It must still equal its old contents, or the check below reports it.
    complete = complete && (o.held_outputs >> j & 1u) != 0;
    if (now != was)
      v.push_back(name + " is neither as before (" + describe(was) + ") nor the complete result (" +
                  describe(result) + "): " + describe(now));
  }

  if (o.status == 0) {
    if (!complete) v.push_back("status 0, but an output is not the complete result");
    std::string left;
    // A work file is any name that is neither in the folder before nor an output.
    for (const auto& [name, bytes] : o.after)
      if (!before_.count(name) && !is_output(name)) left += " " + name;
    if (!left.empty() && !o.erase_failed) v.push_back("status 0, but work files are left:" + left);
  } else if (o.status != 1 && !o.endless) {
    v.push_back("status " + std::to_string(o.status));
  }
  return v;
}

}  // namespace confmerge::sweep
