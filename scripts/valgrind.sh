#!/usr/bin/env bash
# Runs the engine's test programs under valgrind's memcheck, in a build without sanitizers: any
# read of unwritten memory, invalid access or leak fails the run.
#   BUILD_DIR=dir   build tree (default: build, as scripts/test.sh leaves it; only the engine's
#                   test programs are built here)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLANE_SANITIZE=OFF \
  -DQUILLANE_FUZZ=OFF
# Each program with its arguments and any further valgrind options: the engine's GoogleTest
# programs whole, and the engine's fuzz targets over their committed corpus and generated inputs.
# Left out: engine_photo_tests (real photos of millions of pixels, minutes each under memcheck)
# and engine_memory_tests (it replaces malloc, which memcheck must own). engine_oom_tests replaces
# operator new and delete to make allocations fail; memcheck is told to leave those to it.
programs=(
  "engine_tests|--gtest_brief=1|"
  "engine_shared_tests|--gtest_brief=1|"
  "engine_oom_tests|--gtest_brief=1|--soname-synonyms=somalloc=nouserintercepts"
  "maxflow_tests|--gtest_brief=1|"
  "engine_reuse_tests|--gtest_brief=1|"
  "engine_regression|tests/fuzz/corpus/engine|"
  "flow_graph_regression|tests/fuzz/corpus/flow_graph|"
)
targets=()
for entry in "${programs[@]}"; do targets+=("${entry%%|*}"); done
cmake --build "$build_dir" --target "${targets[@]}"

status=0
passed=0
failed=0
for entry in "${programs[@]}"; do
  IFS='|' read -r program arguments options <<<"$entry"
  echo "== memcheck: $program $arguments"
  log=$(mktemp)
  # shellcheck disable=SC2086 # arguments and options are separate words
  if valgrind --error-exitcode=1 --leak-check=full --track-origins=yes --quiet $options \
      "$build_dir/bin/$program" $arguments >"$log" 2>&1; then
    passed=$((passed + 1))
    tail -n 3 "$log"
  else
    failed=$((failed + 1))
    status=1
    cat "$log"
  fi
  rm -f "$log"
done
echo "memcheck: $passed passed, $failed failed"
exit $status
