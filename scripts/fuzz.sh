#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (plus AddressSanitizer and UBSan) and runs each
# for a bounded time over its committed corpus, then prints how many inputs each target ran.
#   FUZZ_SECONDS=n   time per target (default 60)
#   BUILD_DIR=dir    build tree (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLANE_FUZZ=ON -DQUILLANE_SANITIZE=ON -DQUILLANE_BUILD_BENCH=OFF
targets=(engine flow_graph image_load)
cmake --build "$build_dir" --target "${targets[@]/%/_fuzzer}"
export QT_QPA_PLATFORM=offscreen

# The number of inputs a libFuzzer run executed, from its log: the final statistics, else its
# closing "Done N runs" line, else the last progress line ("#N ...").
executions() {
  local log=$1 count
  count=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  [ -n "$count" ] || count=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
  [ -n "$count" ] || count=$(sed -n 's/^#\([0-9]*\)[[:space:]].*/\1/p' "$log" | tail -n 1)
  echo "${count:-0}"
}

status=0
summary=()
for target in "${targets[@]}"; do
  scratch=$(mktemp -d)
  log="$build_dir/${target}-fuzz.log"
  corpus=tests/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== fuzzing $target for ${seconds}s"
  # New inputs go to the scratch folder; the committed corpus is only read. An input that takes
  # longer than the timeout counts as a failure.
  result=ok
  if ! "$build_dir/bin/${target}_fuzzer" -max_total_time="$seconds" -timeout=20 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build_dir/${target}-" \
      "$scratch" "$corpus" >"$log" 2>&1; then
    status=1
    result="FAILED (inputs that failed are in $build_dir/${target}-*)"
  fi
  tail -n 25 "$log"
  rm -rf "$scratch"
  summary+=("$(printf '%-12s %12s executions in %ss  %s' "$target" "$(executions "$log")" \
    "$seconds" "$result")")
done
echo "== executions per target"
printf '%s\n' "${summary[@]}"
exit $status
