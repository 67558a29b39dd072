#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests and the end-to-end tests of
# the real application (ctest), then the C++ tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, each libFuzzer target for a bounded time (VELMORA_FUZZ_SECONDS, 30 by
# default) and the runtime, Guarded and upload-server tests under ThreadSanitizer.
# At the end, passed or not, it prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

stage_names=()
stage_seconds=()
stage_name=""
stage_started=0
# Ends the stage running (if any) and starts the one named.
stage() {
  if [[ -n $stage_name ]]; then
    stage_names+=("$stage_name")
    stage_seconds+=($((SECONDS - stage_started)))
  fi
  stage_name=$1
  stage_started=$SECONDS
}
print_stage_times() {
  local status=$?
  stage ""
  echo
  echo "Stage times on $jobs cores:"
  local i
  for i in "${!stage_names[@]}"; do
    printf '  %-28s %4dm %02ds\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60))
  done
  printf '  %-28s %4dm %02ds\n' "total" $((SECONDS / 60)) $((SECONDS % 60))
  ((status == 0)) || echo "FAILED in stage: ${stage_names[-1]:-?}"
}
trap print_stage_times EXIT

stage "install"
scripts/install-deps.sh

# Compiler output is cached between runs, keyed on the sources and not on where the clone lies, so a
# second run, or a run in another clone, rebuilds only what changed.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

stage "build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler_cache[@]}"
cmake --build build -j"$jobs"
stage "ctest"
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600

stage "sanitizer build+ctest"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
  -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_BENCH=OFF "${compiler_cache[@]}"
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir build-sanitize -j"$jobs" --output-on-failure --timeout 600 -LE e2e

# The libFuzzer targets (fuzz/), built with clang under AddressSanitizer and UBSan: their seed
# corpora once through, then each target for a bounded time from a copy of its corpus. A crash
# stops here with the input under build-fuzz/; it then goes into the corpus and into a test.
stage "fuzz build+runs"
fuzz_seconds=${VELMORA_FUZZ_SECONDS:-30}
fuzzers=(bridge_message_fuzz records_fuzz base64_fuzz multipart_fuzz upload_fuzz image_intake_fuzz)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
  -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_BENCH=OFF "${compiler_cache[@]}"
cmake --build build-fuzz -j"$jobs" --target "${fuzzers[@]}"
for fuzzer in "${fuzzers[@]}"; do
  corpus=$(mktemp -d)
  cp fuzz/corpus/"$fuzzer"/* "$corpus"/
  build-fuzz/fuzz/"$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/"$fuzzer"- "$corpus"
  rm -rf "$corpus"
done

# The asynchronous runtime, Guarded and the upload server under ThreadSanitizer.
stage "tsan build+runs"
tsan_tests=(support_test dispatcher_test http_routes_test http_upload_test http_server_commands_test http_load_test)
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON \
  -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_BENCH=OFF "${compiler_cache[@]}"
cmake --build build-tsan -j"$jobs" --target "${tsan_tests[@]}"
for test in "${tsan_tests[@]}"; do
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$(find build-tsan/tests -name "$test" -type f -executable)"
done
