#!/usr/bin/env bash
# Builds the release preset's fault_sweep and runs the whole fault sweep, in
# a folder in memory: on examples/ and on a generated folder of a few
# hundred lines, every call of each kind made by an undisturbed run fails in
# turn (an I/O error; a full disk on creates, writes, commits, renames and
# truncations; a write cut short), once and from that call on, answered
# Default every time, Retry until the answers end, and Quit; after each run
# the promise is checked.
# Prints each violation, then "sweep: R runs, V violations"; fails on any.
#
#   bash scripts/sweep.sh              # the whole sweep
#   bash scripts/sweep.sh --stride 5   # every 5th call of each kind
#   bash scripts/sweep.sh --quiet      # the violations counted by kind
#   bash scripts/sweep.sh --posix      # on the real file system (/dev/shm),
#                                      # not in memory
#   bash scripts/sweep.sh --backed     # the command line's runs, with the
#                                      # backups they keep: a first and a second
#                                      # run, --undo and the dry run, the state
#                                      # folder's calls failing too, each run
#                                      # followed by a clean run and a clean --undo
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
confmerge_install_deps
cd "$root"

echo "=== sweep: build ===" >&2
cmake --preset release >/dev/null
cmake --build --preset release --target fault_sweep
echo "=== sweep: run ===" >&2
exec "$root/build/release/tests/fault_sweep" "$@"
