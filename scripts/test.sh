#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests and the end-to-end tests of
# the real application (ctest, the end-to-end files side by side, each with a display and a network
# namespace of its own), then one clang build under AddressSanitizer and UndefinedBehaviorSanitizer
# that runs the C++ tests once more and each libFuzzer target for a bounded time
# (VELMORA_FUZZ_SECONDS, 30 by default), and the runtime, Guarded and upload-server tests under
# ThreadSanitizer, built for those tests alone.
# A stage that fails does not hide the later ones: each runs on its own (only the tests of a build
# that failed are skipped), and at the end it prints how long each stage took and which failed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

stage_names=()
stage_seconds=()
stage_results=()
failed_stages=()
last_result=""
# Runs the stage named by its function, in a shell of its own that stops at its first failure; its
# result is left in last_result. (Called as a plain command: a function called in a condition would
# run with set -e switched off.)
stage() {
  local name=$1 function=$2 started=$SECONDS status
  echo "=== stage: $name"
  set +e
  (set -e; "$function")
  status=$?
  set -e
  last_result=$( ((status == 0)) && echo passed || echo failed)
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - started)))
  stage_results+=("$last_result")
  [[ $last_result == passed ]] || failed_stages+=("$name")
}
# A stage whose build stage failed: shown, not run.
skipped() {
  stage_names+=("$1")
  stage_seconds+=(0)
  stage_results+=("skipped")
  failed_stages+=("$1")
}
print_stage_times() {
  echo
  echo "Stage times on $jobs cores:"
  local i
  for i in "${!stage_names[@]}"; do
    printf '  %-28s %4dm %02ds  %s\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60)) \
      "${stage_results[$i]}"
  done
  printf '  %-28s %4dm %02ds\n' "total" $((SECONDS / 60)) $((SECONDS % 60))
  if ((${#failed_stages[@]})); then echo "FAILED in stages: ${failed_stages[*]}"; fi
}
trap print_stage_times EXIT


# Compiler output is cached between runs, keyed on the sources and not on where the clone lies, so a
# second run, or a run in another clone, rebuilds only what changed.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
compiler_cache=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Every build here carries line tables only: a backtrace or a sanitizer's report still names
# function, file and line, at a fraction of full debug information's compile and link time; and
# links with lld. The optimisation stays as it is (the end-to-end tests and benchmarks run the main
# build's binary).
debug_info_as() {
  local flags="-O2 $1 -DNDEBUG"
  build_flags=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags"
    -DCMAKE_{EXE,SHARED,MODULE}_LINKER_FLAGS=-fuse-ld=lld)
}

build_main() {
  debug_info_as -g1
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${build_flags[@]}" "${compiler_cache[@]}"
  cmake --build build -j"$jobs"
}
# The end-to-end files write their times and every step that needed another try to one report,
# shown after the tests whether they passed or not.
ctest_main() {
  local report=build/e2e-report.txt status=0
  rm -f "$report"
  ctest --test-dir build -j"$jobs" --output-on-failure --timeout 600 || status=$?
  if [[ -s $report ]]; then
    echo "End-to-end files (seconds, file; then the steps that needed another try):"
    sed 's/^/  /' "$report"
  fi
  return "$status"
}

# One clang build serves the sanitizer tests and the fuzz targets: everything under AddressSanitizer
# and UBSan (with the fuzzer's coverage instrumentation, VELMORA_FUZZ), so the libraries are compiled
# once for both.
build_sanitize() {
  debug_info_as -gline-tables-only
  CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
    -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_BENCH=OFF "${build_flags[@]}" "${compiler_cache[@]}"
  cmake --build build-sanitize -j"$jobs"
}
sanitizer_tests() {
  build_sanitize
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize -j"$jobs" --output-on-failure --timeout 600 -LE 'e2e|fuzz'
}

# The libFuzzer targets (fuzz/) of the sanitizer build: their seed corpora once through, then each
# target for a bounded time from a copy of its corpus. A crash stops here with the input under
# build-sanitize/; it then goes into the corpus and into a test.
fuzz_runs() {
  local fuzz_seconds=${VELMORA_FUZZ_SECONDS:-30} fuzzer corpus
  local fuzzers=(bridge_message_fuzz records_fuzz base64_fuzz multipart_fuzz upload_fuzz image_intake_fuzz)
  build_sanitize  # nothing left to do when the sanitizer stage built it
  for fuzzer in "${fuzzers[@]}"; do
    corpus=$(mktemp -d)
    cp fuzz/corpus/"$fuzzer"/* "$corpus"/
    build-sanitize/fuzz/"$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix=build-sanitize/"$fuzzer"- "$corpus"
    rm -rf "$corpus"
  done
}

# The asynchronous runtime, Guarded and the upload server under ThreadSanitizer.
tsan_runs() {
  local test
  local tsan_tests=(support_test dispatcher_test http_routes_test http_upload_test http_server_commands_test http_load_test)
  debug_info_as -gline-tables-only
  CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON \
    -DVELMORA_BUILD_APP=OFF -DVELMORA_BUILD_BENCH=OFF "${build_flags[@]}" "${compiler_cache[@]}"
  cmake --build build-tsan -j"$jobs" --target "${tsan_tests[@]}"
  for test in "${tsan_tests[@]}"; do
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$(find build-tsan/tests -name "$test" -type f -executable)"
  done
}

# Without what the machine must install, nothing else can run.
stage "install" scripts/install-deps.sh
[[ $last_result == passed ]] || exit 1
stage "build" build_main
if [[ $last_result == passed ]]; then stage "ctest" ctest_main; else skipped "ctest"; fi
stage "sanitizer build+ctest" sanitizer_tests
stage "fuzz runs" fuzz_runs
stage "tsan build+runs" tsan_runs
((${#failed_stages[@]} == 0))
