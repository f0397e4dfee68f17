#!/usr/bin/env bash
# Runs the demonstration programs under valgrind's memcheck on every golden case in
# tests/demo/cases: no memory error in any run, and no leaked or still reachable block
# after a normal exit, since the library's exit routine frees everything it allocated.
# A run that ends abnormally (status 3) skips that routine on purpose; it is checked for
# memory errors only.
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
  leaks=(--leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all)
  [ "$status" = 3 ] && leaks=(--leak-check=no)
  log=$(mktemp)
  set +e
  valgrind -q --error-exitcode=$memcheck_error "${leaks[@]}" --log-file="$log" \
    "$program" < "$input" > /dev/null 2>&1
  got=$?
  set -e
  runs=$((runs + 1))
  if [ "$got" != "$status" ]; then
    echo "FAIL $name: exit status $got, expected $status" >&2
    cat "$log" >&2
    failed=1
  elif [ -s "$log" ]; then
    echo "FAIL $name: memcheck reported" >&2
    cat "$log" >&2
    failed=1
  fi
  rm -f "$log"
done
[ "$runs" -gt 0 ] || { echo "no golden cases found in $cases" >&2; exit 1; }
if [ "$failed" != 0 ]; then
  echo "memcheck: failures in $runs runs" >&2
  exit 1
fi
echo "memcheck: $runs runs, 0 errors, 0 leaks"
