#!/usr/bin/env bash
# Builds confmerge and runs every test: the release build (with the
# benchmarks built), then the unit and end-to-end tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for
# a bounded time. Warnings are errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
confmerge_install_deps
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

passed=0
failed=0
for preset in release asan; do
  echo "=== $preset: build ===" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests ===" >&2
  status=0
  ctest --preset "$preset" -j "$jobs" | tee "$log" || status=$?
  # "100% tests passed, 0 tests failed out of 208"
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$summary" ]; then
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
    n=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
    passed=$((passed + n - f))
    failed=$((failed + f))
  fi
  [ "$status" -eq 0 ] || { echo "tests: $passed passed, $failed failed"; exit "$status"; }
done
bash "$root/scripts/fuzz.sh" 20  # bounded fuzzing: each target for 20 s
echo "tests: $passed passed, $failed failed"
