#!/usr/bin/env bash
# The tests once more under the sanitizers, then the fuzzers for a bounded time.
#
#   AddressSanitizer + UndefinedBehaviorSanitizer (clang): every test, and the
#     libFuzzer targets of fuzz/, which run for VANTOREL_FUZZ_SECONDS each.
#   ThreadSanitizer: the tests in which threads meet.
#
# Only the test program and the fuzz targets are built, and the long stress runs
# are scaled down (VANTOREL_STRESS_SCALE), since instrumented code is slow.
# Build folders: $VANTOREL_BUILD_DIR-asan and -tsan (default build-asan, build-tsan).
set -euo pipefail
source "$(dirname "$0")/common.sh"

asan_dir="$build_dir-asan"
tsan_dir="$build_dir-tsan"
fuzz_seconds="${VANTOREL_FUZZ_SECONDS:-60}"
export VANTOREL_STRESS_SCALE="${VANTOREL_STRESS_SCALE:-0.1}"

# Optimised enough to run the tests in time, with line tables for readable reports.
instrumented=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
              "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
              "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
              -DVANTOREL_BUILD_TESTS=ON -DVANTOREL_BUILD_BENCHMARKS=OFF)

section() { printf '\n==== %s (%s)\n' "$*" "$(date +%T)"; }

#------------------------------------------------------------------------------
section "AddressSanitizer + UndefinedBehaviorSanitizer: building"
configure "$asan_dir" "${instrumented[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DVANTOREL_SANITIZER=address -DVANTOREL_FUZZ=ON
cmake --build "$asan_dir" --parallel "$jobs" --target vantorel_tests vantorel_fuzz_state vantorel_fuzz_render_input

section "AddressSanitizer + UndefinedBehaviorSanitizer: all tests"
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$repo_root/cmake/ubsan.supp"
ctest --test-dir "$asan_dir" --output-on-failure --parallel "$jobs"

section "Fuzzing, ${fuzz_seconds} s per target"
for target in state render-input; do
    seeds="$repo_root/tests/fuzz-corpus/$target"
    work="$asan_dir/fuzz/corpus-$target"
    artifacts="$asan_dir/fuzz/artifacts-$target/"
    mkdir -p "$work" "$artifacts"

    # New inputs go to the build folder's corpus; the seeds in the repository stay as they are.
    if ! "$asan_dir/fuzz/vantorel_fuzz_${target//-/_}" -max_total_time="$fuzz_seconds" -timeout=120 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$seeds"; then
        echo "The $target fuzzer found a failing input, kept in $artifacts."
        echo "Fix the fault, then add the input to tests/fuzz-corpus/$target/ so the tests replay it."
        exit 1
    fi
done

#------------------------------------------------------------------------------
section "ThreadSanitizer: building"
configure "$tsan_dir" "${instrumented[@]}" -DVANTOREL_SANITIZER=thread
cmake --build "$tsan_dir" --parallel "$jobs" --target vantorel_tests

section "ThreadSanitizer: the tests where threads meet"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$tsan_dir" --output-on-failure --parallel "$jobs" \
      -R 'ThreadedHost\.|EditorThreads\.|AutomationFromAnotherThread'
