#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs one of them, or each in turn, for a bounded time.
#   Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   TARGET: jzon, fbx, assimp, gltf, convert, or all (each target for SECONDS).
# New interesting inputs are kept in build-fuzz/fuzz-corpus/TARGET/ across runs;
# a crash, leak, timeout or out-of-memory input is written to
# build-fuzz/fuzz-artifacts/TARGET/ and the script ends with status 1.
set -uo pipefail
cd "$(dirname "$0")/.."

targets_all=(jzon fbx assimp gltf convert)
if [ $# -lt 2 ]; then
  echo "Usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]   (TARGET: ${targets_all[*]} or all)" >&2
  exit 2
fi
target=$1; seconds=$2; shift 2
if [ "$target" = all ]; then targets=("${targets_all[@]}"); else targets=("$target"); fi

dir=build-fuzz
if ! bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
     -DCMAKE_CXX_COMPILER=clang++ -DKESTRUNE_FUZZ=ON -DKESTRUNE_BUILD_TESTS=OFF; then
  echo "Fuzz build failed in $dir"; exit 1
fi
"$dir/tests/fuzz/fuzz_seeds" "$dir/fuzz-seeds" >/dev/null || exit 1

# The sample models of the assimp-testmodels package, read where they are installed.
models=/usr/share/assimp/models
model_dirs() {
  case $1 in
    fbx) echo "$models/FBX" ;;
    assimp) echo "$models/Collada $models/OBJ $models/3DS $models/DXF" ;;
    gltf) echo "$models/glTF2 $models/glTF" ;;
    convert) echo "$models/FBX $models/glTF2" ;;
  esac
}
max_len() {
  case $1 in
    jzon) echo 16384 ;;
    *) echo 262144 ;;
  esac
}

# Scratch files of the targets go to memory where there is such a folder.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan_suppressions.txt"
status=0
for t in "${targets[@]}"; do
  exe="$dir/tests/fuzz/fuzz_$t"
  if [ ! -x "$exe" ]; then echo "No fuzz target '$t'"; status=1; continue; fi
  corpus="$dir/fuzz-corpus/$t"; artifacts="$dir/fuzz-artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  seeds=("$dir/fuzz-seeds/$t")
  for m in $(model_dirs "$t"); do [ -d "$m" ] && seeds+=("$m"); done
  echo "== Fuzzing $t for ${seconds}s"
  # libFuzzer checks its time budget only between inputs; the outer limit also
  # covers loading the seeds.
  timeout --kill-after=10 $((seconds + 120)) "$exe" "$corpus" "${seeds[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -max_len="$(max_len "$t")" -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" 2>"$dir/fuzz-$t.log" </dev/null
  rc=$?
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$dir/fuzz-$t.log"
  if [ $rc -ne 0 ]; then
    status=1
    tail -n 60 "$dir/fuzz-$t.log"
    echo "Fuzz target $t failed (status $rc); inputs in $artifacts/. Reproduce with: $exe INPUT;" \
         "keep a fixed one under tests/fuzz/regressions/$t/."
  fi
done
exit $status
