#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, one after the other, starting
# from its seed corpus in fuzz/corpus/<target>/ (which also holds the inputs
# of crashes found and fixed, so each run replays them first). New inputs go
# to BUILD_DIR/work/<target>/, never into the repository; a failing input is
# kept in BUILD_DIR/artifacts/<target>/.
# Usage: fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
build=$1
seconds=$2
targets=(info_reader session_cache socket_address frame_reader harness_cli)
status=0
for target in "${targets[@]}"; do
  work="$build/work/$target"
  artifacts="$build/artifacts/$target/"
  log="$build/$target.log"
  mkdir -p "$work" "$artifacts"
  if "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "fuzz/corpus/$target" \
      >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no failure"
  else
    echo "fuzz $target: FAILED (log $log, input in $artifacts)"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
