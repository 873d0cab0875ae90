// Fuzz target: arbitrary bytes as the four input files of a whole run.
//
// Input layout: the first byte says which files exist (bit 0 CONFIG.BAK,
// bit 1 CONFIG.TXT, bit 2 AUTOEXEC.BAK, bit 3 AUTOEXEC.TXT); the rest is
// split at the byte 0x1E into their contents, in that order (a missing part
// is an empty file). 0x1E means nothing to the tool, so no content the
// tool treats specially is out of reach.
//
// Each input runs the whole program in process (confmerge::run) on a fresh
// scratch folder, with the plain failure prompt answering Default wherever
// it may (its key input is a run of 'd'); then:
// - the run ends with status 0: no input makes an ordinary failure end it;
// - CONFIG.BAK and AUTOEXEC.BAK are unchanged;
// - CONFIG.TXT and CONFIG_C.TXT were written, AUTOEXEC.TXT too when
//   AUTOEXEC.BAK exists (else it is unchanged): each is lines ending in
//   CR LF, without trailing blanks, with no 0x1A;
// - CONFIG.TXT has one line per line of the input CONFIG.TXT; the lines of
//   CONFIG_C.TXT are lines of CONFIG.TXT; every line of AUTOEXEC.TXT is a
//   line of one of the two scripts;
// - no work file is left behind.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialog.h"
#include "app/run.h"
#include "fuzz_support.h"
#include "platform/fault_env.h"
#include "platform/posix_env.h"

namespace {

using confmerge::fuzz::ScratchFolder;
using confmerge::fuzz::text_lines;
using confmerge::fuzz::written_lines;

constexpr std::array<const char*, 4> kInputs = {"CONFIG.BAK", "CONFIG.TXT", "AUTOEXEC.BAK",
                                                "AUTOEXEC.TXT"};
constexpr char kSeparator = 0x1E;

struct Inputs {
  std::array<bool, 4> present{};
  std::array<std::string, 4> bytes;
};

Inputs split(const std::uint8_t* data, std::size_t size) {
  Inputs in;
  if (size == 0) return in;
  for (std::size_t i = 0; i < 4; ++i) in.present[i] = (data[0] >> i) & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  for (std::size_t i = 0; i < 4 && !rest.empty(); ++i) {
    std::size_t sep = i < 3 ? rest.find(kSeparator) : std::string_view::npos;
    in.bytes[i] = std::string(rest.substr(0, sep));
    rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
  }
  return in;
}

std::vector<std::string> checked_output(const ScratchFolder& folder, const char* name) {
  std::string bytes;
  FUZZ_CHECK(folder.read(name, &bytes), "%s was not written", name);
  std::vector<std::string> lines;
  std::string why;
  FUZZ_CHECK(written_lines(bytes, &lines, &why), "%s: %s", name, why.c_str());
  return lines;
}

// True when every line of `part` can be matched to a different line of
// `whole`.
bool lines_within(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::map<std::string, int> left;
  for (const std::string& l : whole) ++left[l];
  for (const std::string& l : part)
    if (--left[l] < 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ScratchFolder& folder = ScratchFolder::get();
  folder.clear();
  const Inputs in = split(data, size);
  for (std::size_t i = 0; i < 4; ++i)
    if (in.present[i]) folder.write(kInputs[i], in.bytes[i]);

  int status = 0;
  std::string error_output;
  {
    confmerge::platform::FaultEnv env(confmerge::platform::make_posix_env(folder.path()));
    env.set_input(std::string(64, 'd'));
    std::unique_ptr<confmerge::Dialog> dialog = confmerge::make_plain_dialog(env);
    status = confmerge::run(env, *dialog, folder.path());
    error_output = env.error_output();
  }
  // Every failure is answered Default: the run reaches its end, complete
  // or saying which step it gave up.
  FUZZ_CHECK(status == 0 || (status == 1 && error_output.find("\nNot done: ") != std::string::npos),
             "status %d; standard error:\n%s", status, error_output.c_str());

  for (std::size_t i : {0u, 2u}) {
    std::string now;
    const bool there = folder.read(kInputs[i], &now);
    FUZZ_CHECK(there == in.present[i] && (!there || now == in.bytes[i]), "%s changed", kInputs[i]);
  }

  const std::vector<std::string> config = checked_output(folder, "CONFIG.TXT");
  const std::vector<std::string> coded = checked_output(folder, "CONFIG_C.TXT");
  const std::size_t expected_lines = in.present[1] ? text_lines(in.bytes[1]).size() : 0;
  FUZZ_CHECK(config.size() == expected_lines, "CONFIG.TXT has %zu lines, its input %zu",
             config.size(), expected_lines);
  FUZZ_CHECK(lines_within(coded, config), "CONFIG_C.TXT holds a line CONFIG.TXT does not");

  std::vector<std::string> names = {"CONFIG.BAK", "CONFIG.TXT", "CONFIG_C.TXT", "AUTOEXEC.BAK",
                                    "AUTOEXEC.TXT"};
  if (in.present[2]) {
    const std::vector<std::string> script = checked_output(folder, "AUTOEXEC.TXT");
    std::vector<std::string> sources = text_lines(in.bytes[2]);
    if (in.present[3]) {
      const std::vector<std::string> fresh = text_lines(in.bytes[3]);
      sources.insert(sources.end(), fresh.begin(), fresh.end());
    }
    FUZZ_CHECK(lines_within(script, sources), "AUTOEXEC.TXT holds a line of neither script");
  } else {
    std::string now;
    const bool there = folder.read("AUTOEXEC.TXT", &now);
    FUZZ_CHECK(there == in.present[3] && (!there || now == in.bytes[3]),
               "AUTOEXEC.TXT changed without AUTOEXEC.BAK");
  }

  for (const std::string& e : folder.entries())
    FUZZ_CHECK(std::find(names.begin(), names.end(), e) != names.end(), "work file %s left",
               e.c_str());
  return 0;
}
