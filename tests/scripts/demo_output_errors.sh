#!/usr/bin/env bash
# Output that cannot be written fails a demonstration program: on a full device and on a
# closed standard output it exits with status 3 and names the error in one line on standard
# error. A reader that goes away (a broken pipe) ends it by SIGPIPE, as for any filter.
#
# A program of a cross build runs through the emulator given after the input, with the
# emulator's own arguments (qemu-aarch64 -L /usr/aarch64-linux-gnu).
#
# usage: tests/scripts/demo_output_errors.sh PROGRAM EXAMPLE_INPUT [EMULATOR [ARGUMENT...]]
set -uo pipefail
usage="usage: $0 PROGRAM EXAMPLE_INPUT [EMULATOR [ARGUMENT...]]"
program=${1:?$usage}
input=${2:?$usage}
shift 2
run=("$@" "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

expect_write_error() { # description, expected message, then the status and stderr file
  local what=$1 message=$2 status=$3 err=$4
  if [ "$status" -ne 3 ]; then
    echo "FAIL $what: status $status, expected 3" >&2
    failed=1
  fi
  if [ "$(cat "$err")" != "Error writing standard output: $message" ]; then
    echo "FAIL $what: standard error was:" >&2
    cat "$err" >&2
    failed=1
  fi
}

if [ -w /dev/full ]; then
  "${run[@]}" < "$input" > /dev/full 2> "$work/err"
  expect_write_error "full device" "No space left on device" $? "$work/err"
fi

"${run[@]}" < "$input" >&- 2> "$work/err"
expect_write_error "closed output" "Bad file descriptor" $? "$work/err"

# Enough records that the output overflows any pipe buffer before the reader goes.
for _ in $(seq 20000); do echo '1, 2.5, x, "text"'; done > "$work/many.txt"
"${run[@]}" < "$work/many.txt" 2> "$work/err" | head -c 10 > /dev/null
status=${PIPESTATUS[0]}
if [ "$status" -ne 141 ] || [ -s "$work/err" ]; then
  echo "FAIL broken pipe: status $status, expected 141 (SIGPIPE) and nothing on standard error" >&2
  cat "$work/err" >&2
  failed=1
fi

"${run[@]}" < "$input" > "$work/out" 2> "$work/err"
status=$?
if [ "$status" -ne 0 ] || [ -s "$work/err" ] || [ ! -s "$work/out" ]; then
  echo "FAIL writable output: status $status" >&2
  failed=1
fi
exit "$failed"
