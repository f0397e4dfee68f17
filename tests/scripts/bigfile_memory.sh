#!/usr/bin/env bash
# Streams a large generated input through SPLITDEM and checks that its memory stays
# constant: the peak resident size of the big run may exceed that of a 1 MB run by at
# most GROWTH_KB, and neither may pass LIMIT_KB. The input mixes good records, fields the
# handler repairs, quoted strings with commas and now and then a line of several thousand
# characters, so every buffer grows and the repair path runs all the way through.
#
# usage: tests/scripts/bigfile_memory.sh SPLITDEM [MEGABYTES [LIMIT_KB [GROWTH_KB]]]
set -euo pipefail
splitdem=${1:?usage: $0 SPLITDEM [MEGABYTES [LIMIT_KB [GROWTH_KB]]]}
megabytes=${2:-300}
limit_kb=${3:-16384}
growth_kb=${4:-1024}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One block of about 1 MB; the big input is that block repeated.
awk 'BEGIN {
  long = sprintf("%5000s", ""); gsub(/ /, "x", long)
  for (i = 0; bytes < 1048576; i++) {
    if (i % 5000 == 4999) line = i ", 1.5, L, \"" long "\""
    else if (i % 7 == 3) line = "abc,,xy"
    else if (i % 11 == 5) line = "32768, 1e999, Q, \"a,b\""
    else line = sprintf("   %d, %d.25 ,  Y, \"Hello, World! %d\"", i % 30000, i, i)
    print line
    bytes += length(line) + 1
  }
}' > "$work/block"

# The input, that block as many times as asked, streamed through a pipe so that the big
# run needs no room on disk.
repeat_block() {
  for ((i = 0; i < $1; i++)); do cat "$work/block"; done
}

# Peak resident size in kB of SPLITDEM reading standard input; its output is thrown away.
peak_kb() {
  /usr/bin/time -f '%M' -o "$work/peak" "$splitdem" > /dev/null
  cat "$work/peak"
}
small=$(repeat_block 1 | peak_kb)
start=$(date +%s)
big=$(repeat_block "$megabytes" | peak_kb)
seconds=$(($(date +%s) - start))
echo "splitdem peak resident size: ${small} kB on 1 MB, ${big} kB on ${megabytes} MB (${seconds} s)"
if [ "$big" -gt "$limit_kb" ] || [ $((big - small)) -gt "$growth_kb" ]; then
  echo "FAIL: memory grows with the input (limit ${limit_kb} kB, growth ${growth_kb} kB)" >&2
  exit 1
fi
