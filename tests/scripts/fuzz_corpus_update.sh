#!/usr/bin/env bash
# Grows the checked-in fuzz corpus: runs the targets (tests/scripts/run_fuzz.sh, the same
# arguments and settings), then merges what they found into fuzz/corpus/TARGET, keeping only
# the inputs that add coverage to what is there already. Commit the result so that the next
# fuzzing run, in CI or here, starts where this one left off.
#
# usage: tests/scripts/fuzz_corpus_update.sh FUZZ_BUILD_DIR [TARGET:SECONDS ...]
#   (default: stream:1800 convert:1800 inputs:1800; FUZZ_WORKERS as for run_fuzz.sh)
# The run's folder (new inputs, logs, the inputs of failures) is kept when a target fails.
set -euo pipefail
fuzz_dir=${1:?usage: $0 FUZZ_BUILD_DIR [TARGET:SECONDS ...]}
shift
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(stream:1800 convert:1800 inputs:1800)
scripts="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$scripts/../.." && pwd)"

work=$(mktemp -d)
status=0
FUZZ_KEEP="$work" "$scripts/run_fuzz.sh" "$fuzz_dir" "${runs[@]}" || status=$?

for run in "${runs[@]}"; do
  target=${run%%:*}
  corpus="$root/fuzz/corpus/$target"
  before=$(find "$corpus" -type f | wc -l)
  log="$work/$target.merge.log"
  if ! "$fuzz_dir/fuzz_$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$corpus" \
    "$work/$target" > "$log" 2>&1; then
    echo "merge into fuzz/corpus/$target failed:" >&2
    tail -n 20 "$log" >&2
    status=1
  fi
  after=$(find "$corpus" -type f | wc -l)
  bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
  echo "fuzz/corpus/$target: $before -> $after inputs, $bytes bytes"
  grep -E '^MERGE-OUTER: [0-9]+ new files' "$log" || true
done

if [ "$status" -eq 0 ]; then
  rm -rf "$work"
else
  echo "run kept in $work" >&2
fi
exit "$status"
