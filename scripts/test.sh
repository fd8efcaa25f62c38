#!/usr/bin/env bash
# Installs what is needed, builds the plug-in with its tests, and runs them;
# then runs the tests under the sanitizers and the fuzzers (scripts/sanitize.sh;
# VANTOREL_SKIP_SANITIZERS=1 leaves that part out).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash "$repo_root/scripts/install-deps.sh"
configure "$build_dir" -DVANTOREL_BUILD_TESTS=ON -DVANTOREL_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" --parallel "$jobs"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"

if [ "${VANTOREL_SKIP_SANITIZERS:-0}" != 1 ]; then
    bash "$repo_root/scripts/sanitize.sh"
fi
