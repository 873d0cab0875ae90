#!/usr/bin/env bash
# Builds confmerge and runs every test: the release build (with the
# benchmarks built), then the unit and end-to-end tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
confmerge_install_deps
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)

for preset in release asan; do
  echo "=== $preset: build ===" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests ===" >&2
  ctest --preset "$preset" -j "$jobs"
done
bash "$root/scripts/fuzz.sh" 20  # bounded fuzzing: each target for 20 s
