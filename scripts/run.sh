#!/usr/bin/env bash
# Builds confmerge and runs it in FOLDER, or, without an argument, on a
# scratch copy of examples/ (the examples themselves stay untouched).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
confmerge_install_deps

(cd "$root" && cmake --preset release >/dev/null)
cmake --build "$root/build/release" --target confmerge >/dev/null

if [ $# -ge 1 ]; then
  folder=$1
else
  folder=$(mktemp -d "${TMPDIR:-/tmp}/confmerge-example.XXXXXX")
  cp "$root"/examples/* "$folder"/
  echo "Running on a scratch copy of examples/ in $folder" >&2
fi
status=0
(cd "$folder" && "$root/build/release/confmerge") || status=$?
echo "confmerge ended with status $status in $folder" >&2
if [ $# -eq 0 ]; then
  for f in CONFIG.TXT CONFIG_C.TXT AUTOEXEC.TXT; do
    [ -f "$folder/$f" ] || continue
    printf '\n===== %s =====\n' "$f"
    tr -d '\r' <"$folder/$f"
  done
fi
exit $status
