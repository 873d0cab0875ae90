#!/usr/bin/env bash
# One pass over many environment folders, three ways:
#
#   bash scripts/bench_fleet.sh [--folders N] [--rounds N] [--build-dir DIR]
#
# Generates N folders (50 by default), each a copy of examples/ with its own
# COLS value in CONFIG.BAK, and times a first merge of all of them (each way
# on fresh copies, each state folder empty):
#   - ansible-playbook with the module of contrib/ansible, N inventory hosts
#     with the local connection and forks 2;
#   - N direct runs of confmerge, one after the other, from a shell loop;
#   - one confmerge call over the N folders.
# Prints the median wall time of each over the rounds (3 by default; the
# playbook once per round as well), and checks that the three ways wrote
# the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folders=50
rounds=3
build_dir=$root/build/release
while [ $# -gt 0 ]; do
  case $1 in
    --folders) folders=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    *) echo "usage: $0 [--folders N] [--rounds N] [--build-dir DIR]" >&2; exit 2 ;;
  esac
done
bin=$build_dir/confmerge
[ -x "$bin" ] || { echo "no program at $bin: build the release preset first" >&2; exit 1; }
command -v ansible-playbook >/dev/null || { echo "ansible-playbook is not installed" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# $1: the folder to fill with N environment folders e1 ... eN.
generate() {
  mkdir -p "$1"
  for i in $(seq 1 "$folders"); do
    cp -r "$root/examples" "$1/e$i"
    sed -i "s/^COLS = 100/COLS = $((100 + i))/" "$1/e$i/CONFIG.BAK"
  done
}

now() { date +%s.%N; }

# The seconds between $1 and $2.
since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

cat >"$scratch/play.yml" <<'EOF'
- hosts: all
  gather_facts: false
  environment:
    XDG_STATE_HOME: "{{ state_home }}"
  tasks:
    - confmerge:
        path: "{{ env_folder }}"
EOF

export HOME=$scratch ANSIBLE_CONFIG=$scratch/none.cfg ANSIBLE_LIBRARY=$root/contrib/ansible
export ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_LOCALHOST_WARNING=0
export PATH=$build_dir:$PATH

playbook_times=() loop_times=() one_times=()
for round in $(seq 1 "$rounds"); do
  dir=$scratch/round$round
  for way in playbook loop one; do generate "$dir/$way"; mkdir -p "$dir/$way.state"; done

  : >"$dir/hosts.ini"
  for i in $(seq 1 "$folders"); do
    mkdir -p "$dir/playbook.state/$i"
    echo "h$i ansible_connection=local env_folder=$dir/playbook/e$i state_home=$dir/playbook.state/$i" \
      >>"$dir/hosts.ini"
  done
  start=$(now)
  ansible-playbook -i "$dir/hosts.ini" -f 2 "$scratch/play.yml" >"$dir/playbook.log"
  playbook_times+=("$(since "$start" "$(now)")")
  grep -q "changed=1 " "$dir/playbook.log"

  start=$(now)
  (cd "$dir/loop" && for i in $(seq 1 "$folders"); do
     XDG_STATE_HOME=$dir/loop.state confmerge --answer=quit "e$i" </dev/null
   done)
  loop_times+=("$(since "$start" "$(now)")")

  names=()
  for i in $(seq 1 "$folders"); do names+=("e$i"); done
  start=$(now)
  (cd "$dir/one" && XDG_STATE_HOME=$dir/one.state confmerge --answer=quit "${names[@]}" </dev/null)
  one_times+=("$(since "$start" "$(now)")")

  diff -r "$dir/playbook" "$dir/loop" >/dev/null
  diff -r "$dir/loop" "$dir/one" >/dev/null
  rm -rf "$dir"
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo "one pass over $folders folders, median of $rounds (wall seconds):"
echo "  ansible-playbook, $folders hosts, forks 2: $(median "${playbook_times[@]}")  (${playbook_times[*]})"
echo "  $folders direct runs from a shell loop:    $(median "${loop_times[@]}")  (${loop_times[*]})"
echo "  one confmerge call over $folders folders:  $(median "${one_times[@]}")  (${one_times[*]})"
