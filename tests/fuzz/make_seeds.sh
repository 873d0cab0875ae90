#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora from examples/ and tests/fixtures/:
#   corpus_merge/  flag byte, then CONFIG.BAK, CONFIG.TXT, AUTOEXEC.BAK and
#                  AUTOEXEC.TXT separated by 0x1E (the layout fuzz_merge.cpp
#                  reads)
#   corpus_table/  table files as the engine lays them out: the empty line
#                  table, the structure table, a line table holding the first
#                  lines of the example CONFIG.BAK (one marked deleted), and a
#                  small table of narrow fields
# The seeds are kept small: the fuzzer grows them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
merge="$here/corpus_merge"
table="$here/corpus_table"
rm -rf "$merge" "$table"
mkdir -p "$merge" "$table"

# --- merge seeds -------------------------------------------------------------
# seed NAME FLAGS FOLDER: the four files of FOLDER (missing ones empty).
seed() {
  local out="$merge/$1" flags=$2 folder=$3 i=0 f
  printf "\\x$flags" >"$out"
  for f in CONFIG.BAK CONFIG.TXT AUTOEXEC.BAK AUTOEXEC.TXT; do
    [ $i -gt 0 ] && printf '\x1e' >>"$out"
    [ -f "$folder/$f" ] && cat "$folder/$f" >>"$out"
    i=$((i + 1))
  done
}
seed examples 0f "$root/examples"
seed config_worked 03 "$root/tests/fixtures/config_worked/in"
seed autoexec_worked 0f "$root/tests/fixtures/autoexec_worked/in"
seed no_config_bak 0e "$root/examples"
seed no_autoexec_bak 0b "$root/examples"

# fault_seed NAME PLAN: the examples seed, a fourth 0x1E and the fault plan's
# bytes (printf escapes), which fuzz_merge reads from the end: kind, call,
# nth - 1, persistent, error, three bytes of the disk-full point, answers.
fault_seed() {
  { cat "$merge/examples"; printf '\x1e'; printf "$2"; } >"$merge/$1"
}
#                          answers disk--------- error persist nth call kind
fault_seed fault_write_eio        '\x00\x00\x00\x00\x00\x00\x02\x05\x01'
fault_seed fault_rename_full_retry '\x01\x00\x00\x00\x01\x01\x00\x0a\x01'
fault_seed fault_cut_write_quit   '\x02\x00\x00\x00\x00\x00\x04\x05\x02'
fault_seed fault_held_input       '\x00\x00\x00\x00\x05\x00\x00\x03\x01'
fault_seed fault_disk_full        '\x00\x03\x0d\x40\x00\x00\x00\x00\x00'

# --- table seeds -------------------------------------------------------------
# le N BYTES: N as BYTES little-endian bytes, as printf escapes.
le() {
  local n=$1 k
  for ((k = 0; k < $2; k++)); do
    printf '\\x%02x' $((n & 255))
    n=$((n >> 8))
  done
}
# header COUNT HEADER_LENGTH RECORD_LENGTH (date 13 December 2026)
header() {
  printf "\\x03\\x7e\\x0c\\x0d$(le "$1" 4)$(le "$2" 2)$(le "$3" 2)"
  head -c 20 /dev/zero
}
# descriptor NAME TYPE WIDTH
descriptor() {
  local name=$1 width=$3
  printf '%s' "$name"
  head -c $((11 - ${#name})) /dev/zero
  printf '%s' "$2"
  head -c 4 /dev/zero
  if [ "$2" = C ]; then
    printf "$(le $((width % 256)) 1)$(le $((width / 256)) 1)"
  else
    printf "$(le "$width" 1)\\x00"
  fi
  head -c 14 /dev/zero
}
line_table_head() {
  header "$1" 162 1009
  descriptor RIVI C 999
  descriptor ALKU C 4
  descriptor NUMERO N 4
  descriptor LOH_KOMM L 1
  printf '\x0d\x00'
}

line_table_head 0 >"$table/empty_line_table.dbf"
printf '\x1a' >>"$table/empty_line_table.dbf"

{
  header 4 162 18
  descriptor FIELD_NAME C 10
  descriptor FIELD_TYPE C 1
  descriptor FIELD_LEN N 3
  descriptor FIELD_DEC N 3
  printf '\x0d\x00'
  printf ' %-10s%s%3d%3d' RIVI c 999 0 ALKU c 4 0 NUMERO n 4 0 LOH_KOMM L 1 0
  printf '\x1a'
} >"$table/structure_table.dbf"

{
  line_table_head 5
  n=0
  while IFS= read -r line && [ $n -lt 5 ]; do
    line=${line%$'\r'}
    code=$(printf '%s' "${line// /}" | cut -c1-4 | tr a-z A-Z)
    mark=' '
    [ $n -eq 2 ] && mark='*'
    printf '%s%-999s%-4s%4d%s' "$mark" "$line" "$code" $((n + 1)) F
    n=$((n + 1))
  done <"$root/examples/CONFIG.BAK"
  printf '\x1a'
} >"$table/config_lines.dbf"

{
  header 6 130 10
  descriptor KEY C 4
  descriptor NUM N 4
  descriptor FLAG L 1
  printf '\x0d\x00'
  printf ' %-4s%4d%s' B 10 T A 9 F B -3 T A 9 Y '' 0 F 'ab' 12 t
  printf '\x1a'
} >"$table/narrow_fields.dbf"

ls -l "$merge" "$table"
