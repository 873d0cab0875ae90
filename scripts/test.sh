#!/usr/bin/env bash
# Builds confmerge and runs every test: the release build (with the
# benchmarks built), then the unit and end-to-end tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for
# a bounded time. Warnings are errors.
#
# The last line counts the tests of both builds:
#   tests: N passed, M failed, K skipped
# and the lines before it name each skipped test and the reason it gave.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
confmerge_install_deps
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

passed=0
failed=0
skipped=0
skip_reasons=""

# Reads a ctest JUnit report: adds its counts to the totals and its skipped
# tests (with the first line of the reason each gave) to skip_reasons.
count_results() {
  local preset=$1 junit=$2
  [ -f "$junit" ] || return 0
  local counts
  counts=$(awk '
    /<testsuite/ { in_suite = 1 }
    in_suite && match($0, /tests="[0-9]+"/) { t = substr($0, RSTART + 7, RLENGTH - 8) }
    in_suite && match($0, /failures="[0-9]+"/) { f = substr($0, RSTART + 10, RLENGTH - 11) }
    in_suite && match($0, /skipped="[0-9]+"/) { s = substr($0, RSTART + 9, RLENGTH - 10) }
    in_suite && />/ { in_suite = 0 }
    END { print t + 0, f + 0, s + 0 }' "$junit")
  local t f s
  read -r t f s <<<"$counts"
  passed=$((passed + t - f - s))
  failed=$((failed + f))
  skipped=$((skipped + s))
  skip_reasons+=$(awk -v preset="$preset" '
    /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7); skip = 0; want = 0 }
    /<skipped/ { skip = 1 }
    skip && want {
      line = $0
      gsub(/&lt;/, "<", line); gsub(/&gt;/, ">", line); gsub(/&quot;/, "\"", line)
      gsub(/&apos;/, "'\''", line); gsub(/&amp;/, "\\&", line)
      print "  " preset ": " name ": " line; skip = 0; want = 0; next
    }
    skip && /: Skipped$/ { want = 1 }' "$junit")
  skip_reasons+=$'\n'
}

report() {
  if [ "$skipped" -gt 0 ]; then
    echo "skipped:"
    printf '%s' "$skip_reasons" | sed '/^$/d'
  fi
  echo "tests: $passed passed, $failed failed, $skipped skipped"
}

for preset in release asan; do
  echo "=== $preset: build ===" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests ===" >&2
  status=0
  junit="$scratch/$preset.xml"
  ctest --preset "$preset" -j "$jobs" --output-junit "$junit" || status=$?
  count_results "$preset" "$junit"
  [ "$status" -eq 0 ] || { report; exit "$status"; }
done
bash "$root/scripts/fuzz.sh" 20  # bounded fuzzing: each target for 20 s
report
