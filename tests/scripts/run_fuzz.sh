#!/usr/bin/env bash
# Runs each fuzz target for a bounded time on its checked-in seed corpus, the targets side
# by side. A crash, a leak, a time-out or a broken invariant in any of them fails the run;
# the input that caused it is printed (base64) so that it can be kept as a regression test.
# New inputs go to a temporary folder; the checked-in corpus is only read.
#
# usage: tests/scripts/run_fuzz.sh FUZZ_BUILD_DIR [SECONDS]
set -euo pipefail
fuzz_dir=${1:?usage: $0 FUZZ_BUILD_DIR [SECONDS]}
seconds=${2:-60}
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

targets=(stream convert)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  "$fuzz_dir/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target-" \
    "$work/$target" "$root/fuzz/corpus/$target" > "$work/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    summary=$(grep -E '^#[0-9]+.*DONE' "$work/$target.log" | tail -1 || true)
    echo "fuzz_$target: ${summary:-done}"
  else
    failed=1
    echo "FAIL fuzz_$target" >&2
    tail -n 60 "$work/$target.log" >&2
    for artifact in "$work/$target-"*; do
      [ -f "$artifact" ] && { echo "input $(basename "$artifact"):" >&2; base64 -w0 "$artifact" >&2; echo >&2; }
    done
  fi
done
exit "$failed"
