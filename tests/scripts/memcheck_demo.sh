#!/usr/bin/env bash
# Runs the demonstration programs under valgrind's memcheck on every golden case in
# tests/demo/cases: no memory error in any run, and no leaked or still reachable block
# after a normal exit, since the library's exit routine frees everything it allocated.
# A run that ends abnormally (status 3) skips that routine on purpose; it is checked for
# memory errors only. Both programs then read every file of the stream fuzz corpus as
# well (binary bytes, NULs, long lines), an even sample of it: any exit status, but the
# same memory checks.
#
# usage: tests/scripts/memcheck_demo.sh DEMO_DIR   (the folder holding splitdem and spandem)
set -euo pipefail
demo_dir=${1:?usage: $0 DEMO_DIR}
root="$(cd "$(dirname "$0")/../.." && pwd)"
cases="$root/tests/demo/cases"
examples="$root/examples"
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }

memcheck_error=97
failed=0
runs=0

# Runs PROGRAM on INPUT under memcheck; STATUS is the exit status expected, or "any".
check() {
  local label=$1 program=$2 input=$3 status=$4
  local log again got
  log=$(mktemp)
  again=$(mktemp)
  set +e
  valgrind -q --error-exitcode=$memcheck_error --leak-check=full --show-leak-kinds=all \
    --errors-for-leak-kinds=all --log-file="$log" "$program" < "$input" > /dev/null 2>&1
  got=$?
  if [ "$got" = "$memcheck_error" ] || [ -s "$log" ]; then
    # Leaks are expected only after an abnormal end: find out how it ended without them.
    valgrind -q --error-exitcode=$memcheck_error --leak-check=no --log-file="$again" \
      "$program" < "$input" > /dev/null 2>&1
    got=$?
    [ "$got" = 3 ] && [ ! -s "$again" ] || got=$memcheck_error
  fi
  set -e
  runs=$((runs + 1))
  if [ "$got" = "$memcheck_error" ]; then
    echo "FAIL $label: memcheck reported" >&2
    cat "$log" >&2
    failed=1
  elif [ "$status" != any ] && [ "$got" != "$status" ]; then
    echo "FAIL $label: exit status $got, expected $status" >&2
    failed=1
  fi
  rm -f "$log" "$again"
}

for expected in "$cases"/*.out; do
  name=$(basename "$expected" .out)
  program="$demo_dir/${name%%-*}"
  input="$cases/$name.in"
  [ -f "$input" ] || input="$examples/$name.txt"
  status=0
  [ -s "$cases/$name.status" ] && status=$(cat "$cases/$name.status")
  if [ ! -x "$program" ] || [ ! -f "$input" ]; then
    echo "FAIL $name: program or input missing" >&2
    failed=1
    continue
  fi
  check "$name" "$program" "$input" "$status"
done
[ "$runs" -gt 0 ] || { echo "no golden cases found in $cases" >&2; exit 1; }
# The corpus grows with every merge of a fuzzing run; an even sample of at most
# MEMCHECK_CORPUS_FILES of its files (sorted by name) keeps the time bounded. The inputs kept
# under a name (seeds and regressions, not a fuzzer's hash) always run.
corpus=("$root"/fuzz/corpus/stream/*)
limit=${MEMCHECK_CORPUS_FILES:-25}
step=$(( (${#corpus[@]} + limit - 1) / limit ))
chosen=()
for ((i = 0; i < ${#corpus[@]}; i++)); do
  name=$(basename "${corpus[$i]}")
  if ((i % step == 0)) || ! [[ $name =~ ^[0-9a-f]{40}$ ]]; then chosen+=("${corpus[$i]}"); fi
done
for input in "${chosen[@]}"; do
  for program in splitdem spandem; do
    check "$program < $(basename "$input")" "$demo_dir/$program" "$input" any
  done
done
if [ "$failed" != 0 ]; then
  echo "memcheck: failures in $runs runs" >&2
  exit 1
fi
echo "memcheck: $runs runs, 0 errors, 0 leaks"
