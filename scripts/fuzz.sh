#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang++, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 20):
#   fuzz_merge  arbitrary bytes as the four input files through a whole run,
#               with a fault plan at the end of the input
#   fuzz_table  arbitrary bytes as a table file, opened, walked and sorted
# First every kept regression input (tests/fuzz/regressions/TARGET/) and
# every seed is run once; then the target fuzzes from its seeds and from
# the corpus earlier runs grew (build/fuzz/corpus/TARGET/). A failing input
# is saved under build/fuzz/crashes/ and the script fails; copy it into
# tests/fuzz/regressions/TARGET/ once its fault is fixed.
#
# A short run (up to a minute per target) stops at the first failing input.
# A longer one uses every core (libFuzzer's fork mode, -fork=N with one
# worker per core) and goes on past failing inputs, saving each; it fails
# at the end when any was found. Each run reports its executions,
# executions per second and the coverage reached.
#
#   bash scripts/fuzz.sh          # the short run the test script makes
#   bash scripts/fuzz.sh 1200     # a long run: twenty minutes per target
#                                 # on both cores (-fork=2 on two cores)
#   bash scripts/fuzz.sh 2400 fuzz_merge   # one target only
set -euo pipefail
seconds=${1:-20}
shift $(( $# > 0 ? 1 : 0 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_merge fuzz_table)
for target in "${targets[@]}"; do
  case "$target" in
    fuzz_merge|fuzz_table) ;;
    *) echo "usage: $0 [SECONDS [fuzz_merge|fuzz_table]...]" >&2; exit 2 ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
confmerge_install_deps
cd "$root"

echo "=== fuzz: build ===" >&2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

# Inputs are capped: a few kilobytes hold every shape of line, section and
# table header, and keep each execution short (a CONFIG.TXT beyond 9,999
# lines would only repeat the same failure).
declare -A max_len=([fuzz_merge]=8192 [fuzz_table]=16384)
status=0
for target in "${targets[@]}"; do
  bin="$root/build/fuzz/tests/fuzz/$target"
  seeds="$root/tests/fuzz/corpus_${target#fuzz_}"
  regressions="$root/tests/fuzz/regressions/$target"
  corpus="$root/build/fuzz/corpus/$target"
  crashes="$root/build/fuzz/crashes"
  mkdir -p "$corpus" "$crashes"
  log="$root/build/fuzz/$target.log"

  echo "=== fuzz: $target, regressions and seeds ===" >&2
  replay=("$seeds"/*)
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    replay+=("$regressions"/*)
  fi
  if ! "$bin" -runs=1 "${replay[@]}" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$target: a regression or seed input fails" >&2
    status=1
    continue
  fi

  echo "=== fuzz: $target for ${seconds}s ===" >&2
  common=(-max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=25
          -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/$target-")
  if [ "$seconds" -le 60 ]; then
    if "$bin" "${common[@]}" "$corpus" "$seeds" >"$log" 2>&1; then
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
      rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
      cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
      echo "$target: ${runs:-?} executions in ${seconds}s (${rate:-?}/s), $cov, no failure"
    else
      tail -n 60 "$log" >&2
      echo "$target: FAILED; the input is in $crashes (log: $log)" >&2
      status=1
    fi
    continue
  fi
  # Fork mode: the workers' counts are summed in the "#N: cov: ..." lines.
  workers=$(nproc 2>/dev/null || echo 2)
  started="$root/build/fuzz/$target.started"
  touch "$started"
  "$bin" "${common[@]}" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    "$corpus" "$seeds" >"$log" 2>&1 || true
  last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1)
  runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(grep -oE 'cov: [0-9]+' <<<"$last")
  found=$(find "$crashes" -name "$target-*" -newer "$started" | sort)
  echo "$target: ${runs:-?} executions in ${seconds}s with $workers workers" \
    "($(( ${runs:-0} / seconds ))/s), ${cov:-cov: ?}, $(grep -c . <<<"$found") failing inputs"
  if [ -n "$found" ]; then
    # What each failing input broke (the workers' own output is not kept).
    for input in $found; do
      echo "--- $input" >&2
      "$bin" -runs=1 "$input" 2>&1 | grep -A3 -E 'FUZZ_CHECK failed|ERROR: |runtime error' \
        | awk 'NR <= 4' >&2 || true
    done
    echo "$target: FAILED; the inputs are in $crashes (log: $log)" >&2
    status=1
  fi
done
exit $status
