#!/usr/bin/env bash
# Set-up, then every test: a plain build and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the glTF validator over every GLB the tests wrote;
# then a short run of each fuzz target (scripts/fuzz.sh runs them for longer).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs=$(nproc 2>/dev/null || echo 2)
status=0

run_suite() {
  local dir=$1; shift
  rm -rf "$dir/test-output"
  if ! bash scripts/build.sh "$dir" "$@"; then
    echo "Build failed in $dir"; status=1; return
  fi
  (cd "$dir" && ctest --output-on-failure -j"$jobs") || status=1
  node tools/validator/validate.js "$dir/test-output" || status=1
}

echo "== Tests (plain build)"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_WERROR=ON
echo "== Tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DKESTRUNE_SANITIZE=ON -DKESTRUNE_BUILD_BENCHMARKS=OFF

echo "== Fuzzing (each target for 25s)"
bash scripts/fuzz.sh all 25 || status=1

echo "== Formatting (clang-format)"
bash scripts/format.sh --check || status=1

if [ $status -eq 0 ]; then echo "All test suites passed."; else echo "Some tests failed."; fi
exit $status
