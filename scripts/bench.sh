#!/usr/bin/env bash
# The whole-run benchmark: confmerge against the I/O floor of the same run.
#
#   bash scripts/bench.sh [--runs N] [--warmup N] [--huge] [--no-callgrind]
#                         [--build-dir DIR] [--compare-with DIR]
#
# Builds the release preset, generates folders in a scratch folder: 100,
# 1,000 and 9,999 configuration lines (with a 200-line start-up script
# pair), 9,999 lines each padded to about 900 characters, and 9,999 lines of
# keys that no setting rule knows. For each it records the least I/O the
# run's behaviour needs (the plan: inputs read once, each table written at
# its final size plus the rewrites the merge cannot avoid, the outputs, and
# the commits the behaviour requires; never a re-read of what the run just
# wrote), then runs the program and the I/O floor (which carries out only
# that plan, in plain C calls) alternately, each on a fresh copy of the
# folder. Prints per folder the median wall time, median user+system CPU
# time and the largest peak RSS of both, and the program/floor ratios (the
# CPU ratio as the median of each round's own, with its spread), all
# measured in this one run; the other entry points on the 9,999-line folder
# (the preview -n, the report -v, a second run that changes nothing, and
# --undo after a run) against a first run of it, measured the same way;
# then each target, met or not, and the
# instruction counts of one 9,999-line run and one run of unknown keys under
# callgrind (independent of the machine's load).
#
# --huge adds a folder whose CONFIG.TXT is one line of 1 GiB (about 2 GiB of
# scratch space and a minute or two). --build-dir builds a release
# configuration in DIR instead of the release preset's build/release.
# --compare-with DIR runs this build and the build in DIR (which has
# bench/whole_run/keep_work built) on every folder and on examples/, keeping
# the tables, and checks that outputs and tables are the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
confmerge_packages="$confmerge_packages valgrind"
confmerge_install_deps

runs=15
warmup=1
huge=0
callgrind=1
build=
compare=
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --huge) huge=1; shift ;;
    --no-callgrind) callgrind=0; shift ;;
    --build-dir) build=$2; shift 2 ;;
    --compare-with) compare=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 [--runs N] [--warmup N] [--huge] [--no-callgrind] [--build-dir DIR] [--compare-with DIR]" >&2; exit 2 ;;
  esac
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/confmerge-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The backups every run keeps go to the scratch folder, never to the user's
# own state; each run (and the plan's recording) starts without any.
export XDG_STATE_HOME=$scratch/state

if [ -z "$build" ]; then
  (cd "$root" && cmake --preset release) >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
  bin=$root/build/release
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCONFMERGE_BENCH=ON \
    >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
  bin=$(cd "$build" && pwd)
fi
if [ -n "$compare" ] && [ ! -x "$compare/bench/whole_run/keep_work" ]; then
  echo "$0: $compare/bench/whole_run/keep_work is not built" >&2
  exit 2
fi
cmake --build "$bin" --target confmerge gen_folder record_plan io_floor bench_runner keep_work \
  >"$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }
wr=$bin/bench/whole_run

# A folder of generated inputs and the plan of a real run on a copy of it.
prepare() {  # name lines [--huge-config BYTES]
  local name=$1
  shift
  mkdir "$scratch/in_$name"
  "$wr/gen_folder" "$scratch/in_$name" "$@"
  cp -r "$scratch/in_$name" "$scratch/rec"
  rm -rf "$XDG_STATE_HOME"
  "$wr/record_plan" "$scratch/rec" "$scratch/plan_$name"
  rm -rf "$scratch/rec"
}

measure() {  # name label
  "$wr/bench_runner" --label "$2" --inputs "$scratch/in_$1" --work "$scratch/work" \
    --plan "$scratch/plan_$1" --program "$bin/confmerge" --floor "$wr/io_floor" \
    --runs "$runs" --warmup "$warmup" | tee "$scratch/row_$1"
}

# An entry point (the program with `args`) against a first run of the same
# folder: the floor's columns are the plain run's. The row is kept for
# the targets and printed later, under its own header.
# With --after-run first, the timed run follows an untimed plain run in the
# same folder (a second run, --undo).
measure_entry() {  # name label [--after-run] args...
  local name=$1 label=$2 row=$1
  shift 2
  local args=()
  if [ "${1:-}" = --after-run ]; then
    args+=(--prepare-arg '')
    shift
  fi
  for a in "$@"; do
    args+=(--program-arg "$a")
    row=$row$a
  done
  "$wr/bench_runner" --label "$label" --inputs "$scratch/in_$name" --work "$scratch/work" \
    --program "$bin/confmerge" --floor "$bin/confmerge" "${args[@]}" \
    --runs "$runs" --warmup "$warmup" >"$scratch/row_entry_$row"
}

# Columns of a result row: program wall, CPU, RSS | floor wall, CPU, RSS | ratios.
col() {  # name field(1-8)
  awk -F'|' -v f="$2" '{ split($2 " " $3 " " $4, v, " "); print v[f] }' "$scratch/row_$1"
}

version=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo 'no git')
if [ "$version" != 'no git' ] && ! git -C "$root" diff --quiet HEAD 2>/dev/null; then
  version="$version with uncommitted changes"
fi
echo "confmerge whole-run benchmark ($version): $(nproc) cores, $runs runs after $warmup warm-up"
"$wr/bench_runner" --header
for n in 100 1000 9999; do
  prepare "$n" "$n"
  measure "$n" "$n lines"
done
prepare padded 9999 --pad 900
measure padded "9999 x 900 chars"
prepare unknown 9999 --unknown-keys
measure unknown "9999 unknown keys"

# The same bytes from both builds: outputs and the tables the run leaves.
same_as_other_build() {  # inputs-folder label
  rm -rf "$scratch/this" "$scratch/other"
  cp -r "$1" "$scratch/this"
  cp -r "$1" "$scratch/other"
  "$wr/keep_work" "$scratch/this" </dev/null
  "$compare/bench/whole_run/keep_work" "$scratch/other" </dev/null
  if diff -r "$scratch/this" "$scratch/other" >/dev/null; then
    echo "  $2: the same bytes ($(ls "$scratch/this" | wc -l) files)"
  else
    echo "  $2: DIFFERENT: $(diff -rq "$scratch/this" "$scratch/other" | tr '\n' ' ')"
    compare_failed=1
  fi
  rm -rf "$scratch/this" "$scratch/other"
}
compare_failed=0
compare_all() {
  echo
  echo "outputs and tables against $compare:"
  for name in 100 1000 9999 padded unknown; do same_as_other_build "$scratch/in_$name" "$name"; done
  same_as_other_build "$root/examples" examples
}

if [ "$huge" = 1 ]; then
  prepare huge 100 --huge-config $((1 << 30))
  measure huge "1 GiB line"
  measure_entry huge "1 GiB line: -n" -n
  measure_entry huge "1 GiB line: -v" -v
  measure_entry huge "1 GiB line: --undo" --after-run --undo
  [ -n "$compare" ] && same_as_other_build "$scratch/in_huge" "1 GiB line" >"$scratch/huge_compare"
  rm -rf "$scratch/in_huge"
fi

measure_entry 9999 "9999 lines: -n" -n
measure_entry 9999 "9999 lines: -v" -v
measure_entry 9999 "9999: second run" --after-run
mv "$scratch/row_entry_9999" "$scratch/row_entry_9999again"
measure_entry 9999 "9999 lines: --undo" --after-run --undo
echo
echo "entry points against a first run:"
"$wr/bench_runner" --header --reference-name "first run"
cat "$scratch"/row_entry_9999*
if [ "$huge" = 1 ]; then cat "$scratch"/row_entry_huge*; fi

echo
echo "targets:"
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
target() {  # label value limit unit
  printf '  %-34s %8s <= %-8s %s\n' "$1" "$2$4" "$3$4" "$(verdict "$2 <= $3")"
}
# The padded folder's memory allowance is 6 MiB beside the configuration
# text the merge holds: the bytes of CONFIG.BAK and CONFIG.TXT.
padded_text=$(cat "$scratch/in_padded/CONFIG.BAK" "$scratch/in_padded/CONFIG.TXT" | wc -c)
padded_rss=$(awk -v b="$padded_text" 'BEGIN { printf "%.1f", 6 + b / 1048576 }')
for case in 9999:"9,999 lines":1.5:8 padded:"9,999 x 900 chars":1.8:"$padded_rss" \
            unknown:"9,999 unknown keys":1.5:8; do
  IFS=: read -r name label cpu rss <<<"$case"
  target "$label: wall / floor" "$(col "$name" 7)" 1.15 x
  target "$label: CPU / floor" "$(col "$name" 8)" "$cpu" x
  target "$label: peak RSS" "$(col "$name" 3)" "$rss" " MiB"
done
target "100 lines: wall / floor" "$(col 100 7)" 1.3 x
target "100 lines: peak RSS" "$(col 100 3)" 6 " MiB"
target "9,999 lines -n: CPU / first run" "$(col entry_9999-n 8)" 1.5 x
target "9,999 lines -n: peak RSS" "$(col entry_9999-n 3)" 16 " MiB"
target "9,999 lines -v: wall / first run" "$(col entry_9999-v 7)" 1.2 x
target "9,999 lines -v: peak RSS" "$(col entry_9999-v 3)" 16 " MiB"
target "9,999 second run: wall / first" "$(col entry_9999again 7)" 0.25 x
target "9,999 lines --undo: peak RSS" "$(col entry_9999--undo 3)" 8 " MiB"
if [ "$huge" = 1 ]; then
  target "1 GiB line: peak RSS" "$(col huge 3)" 8 " MiB"
  target "1 GiB line -n: peak RSS" "$(col entry_huge-n 3)" 16 " MiB"
  target "1 GiB line -v: peak RSS" "$(col entry_huge-v 3)" 16 " MiB"
  target "1 GiB line --undo: peak RSS" "$(col entry_huge--undo 3)" 8 " MiB"
fi

if [ "$callgrind" = 1 ]; then
  instructions() {  # name
    rm -rf "$scratch/cg" "$XDG_STATE_HOME"
    cp -r "$scratch/in_$1" "$scratch/cg"
    (cd "$scratch/cg" && valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind.out" \
      "$bin/confmerge") 2>"$scratch/callgrind.log"
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$scratch/callgrind.log"
  }
  # When the performance work began, a 9,999-line run of this benchmark
  # took 241,093,174 instructions; the target is at least half off that.
  count=$(instructions 9999)
  echo
  echo "callgrind (instructions of one run):"
  target "9,999 lines" "$count" 120546587 ""
  echo "  9,999 unknown keys                 $(instructions unknown)"
fi

if [ -n "$compare" ]; then
  compare_all
  [ -f "$scratch/huge_compare" ] && cat "$scratch/huge_compare"
  if [ "$compare_failed" = 1 ] || grep -q DIFFERENT "$scratch/huge_compare" 2>/dev/null; then exit 1; fi
fi
