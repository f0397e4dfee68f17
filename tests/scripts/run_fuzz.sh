#!/usr/bin/env bash
# Runs the fuzz targets side by side, each for its own bounded time with parallel workers,
# starting from the checked-in corpus. A crash, a leak, a time-out, running out of memory
# or a broken invariant in any of them fails the run; the input that caused it is printed
# (base64) so that it can be kept as a regression test. New inputs go to a temporary folder
# (the checked-in corpus is only read) unless FUZZ_KEEP names a folder to keep them in.
#
# usage: tests/scripts/run_fuzz.sh FUZZ_BUILD_DIR [TARGET:SECONDS ...]
#   TARGET:SECONDS  which targets run and for how long (default: stream:170 convert:30 inputs:40)
#   FUZZ_WORKERS    workers per target (default: the number of cores, at least 2)
#   FUZZ_KEEP       folder that keeps each target's new inputs (FUZZ_KEEP/TARGET) and the
#                   inputs of its failures (FUZZ_KEEP/TARGET-crash-..., -leak-, -timeout-, ...)
set -euo pipefail
fuzz_dir=${1:?usage: $0 FUZZ_BUILD_DIR [TARGET:SECONDS ...]}
shift
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(stream:170 convert:30 inputs:40)
root="$(cd "$(dirname "$0")/../.." && pwd)"

workers=${FUZZ_WORKERS:-$(nproc)}
[ "$workers" -ge 2 ] || workers=2

if [ -n "${FUZZ_KEEP:-}" ]; then
  work=$FUZZ_KEEP
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# Fork mode shares the coverage of all workers and stops them all at the first failure.
# It would pass over time-outs and running out of memory unless told not to.
targets=()
pids=()
for run in "${runs[@]}"; do
  target=${run%%:*}
  seconds=${run#*:}
  mkdir -p "$work/$target"
  rm -f "$work/$target-"*
  "$fuzz_dir/fuzz_$target" -fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 \
    -ignore_ooms=0 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/$target-" "$work/$target" "$root/fuzz/corpus/$target" \
    > "$work/$target.log" 2>&1 &
  targets+=("$target")
  pids+=($!)
done
echo "fuzzing ${targets[*]} with $workers workers each"

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  # A corpus input that fails is only set aside in fork mode: its saved input counts too.
  artifacts=()
  for artifact in "$work/$target-"*; do
    [ -f "$artifact" ] && artifacts+=("$artifact")
  done
  if [ "$status" -eq 0 ] && [ ${#artifacts[@]} -eq 0 ]; then
    summary=$(grep -E '^#[0-9]+: cov:' "$work/$target.log" | tail -1 || true)
    echo "fuzz_$target: ${summary:-done}"
    continue
  fi
  failed=1
  echo "FAIL fuzz_$target (status $status)" >&2
  grep -v 'NEW_FUNC' "$work/$target.log" | tail -n 60 >&2
  for artifact in "${artifacts[@]}"; do
    echo "replay of $(basename "$artifact"):" >&2
    "$fuzz_dir/fuzz_$target" -timeout=10 -rss_limit_mb=2048 "$artifact" 2>&1 |
      sed '/^Shadow bytes around/,/ABORTING/d' | head -n 60 >&2 || true
    echo "input $(basename "$artifact"):" >&2
    base64 -w0 "$artifact" >&2
    echo >&2
  done
done
exit "$failed"
