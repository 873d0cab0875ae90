// Helpers shared by the fuzz targets: a check that stops the fuzzer with a
// message (the input is then saved as a crash), and the checks of text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text_checks.h"

namespace confmerge::fuzz {

using testing::text_lines;
using testing::written_lines;

// A failed property: libFuzzer keeps the input that led here.
#define FUZZ_CHECK(cond, ...)                                                                \
  do {                                                                                       \
    if (!(cond)) {                                                                           \
      std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s\n  ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                                     \
      std::fprintf(stderr, "\n");                                                            \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

}  // namespace confmerge::fuzz
