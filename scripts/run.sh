#!/usr/bin/env bash
# Builds confmerge and runs it in FOLDER, or, without an argument, on a
# scratch copy of examples/ (the examples themselves stay untouched).
# The build (the release preset, at build/release) has the tests and
# benchmarks off, so only the packages that building the program needs are
# installed; the test command turns them on again in the same build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
. "$root/scripts/deps.sh"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs one stage quietly; shows its output only when it fails.
stage() {
  "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "run.sh: failed: $*" >&2; exit 1; }
}

confmerge_install_deps build
echo "== configuring a release build without tests and benchmarks in ${build#"$root"/}" >&2
(cd "$root" && stage cmake --preset release -DCONFMERGE_TESTS=OFF -DCONFMERGE_BENCH=OFF)
echo "== building ${build#"$root"/}/confmerge" >&2
stage cmake --build "$build" --target confmerge

if [ $# -ge 1 ]; then
  folder=$1
  echo "== running in $folder" >&2
else
  folder=$(mktemp -d "${TMPDIR:-/tmp}/confmerge-example.XXXXXX")
  cp "$root"/examples/* "$folder"/
  echo "== running on a scratch copy of examples/ in $folder" >&2
fi
status=0
(cd "$folder" && "$build/confmerge") || status=$?
echo "confmerge ended with status $status in $folder" >&2
if [ $# -eq 0 ]; then
  for f in CONFIG.TXT CONFIG_C.TXT AUTOEXEC.TXT; do
    [ -f "$folder/$f" ] || continue
    printf '\n===== %s =====\n' "$f"
    tr -d '\r' <"$folder/$f"
  done
fi
exit $status
