#!/usr/bin/env bash
# The sanitizer builds, run by scripts/test.sh after the normal build and
# tests (or alone: ./scripts/sanitize.sh [asan] [tsan]):
#   build-asan  the whole suite (but the VM and install tests) under
#               AddressSanitizer + UndefinedBehaviorSanitizer, with clang, and
#               the fuzz targets, each then run for a bounded time;
#   build-tsan  the tests labelled `tsan` under ThreadSanitizer.
# Any finding stops its test at once, and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(asan tsan)
jobs=$(nproc)

# Line tables only and -O1: readable stacks at a fraction of -O2 -g's build time.
configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
  -DCMAKE_CXX_COMPILER=clang++ -DROVELIN_WERROR=ON -DROVELIN_BUILD_BENCHMARKS=OFF)
if command -v ccache >/dev/null; then configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# Qt's own allocations that live until exit are not ours to report.
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0

phase() { printf '\n== %s (%s)\n' "$1" "$(date +%T)"; }
started=$SECONDS

for part in "${parts[@]}"; do
  case $part in
  asan)
    build=${ROVELIN_ASAN_BUILD_DIR:-build-asan}
    phase "ASan+UBSan build in $build"
    cmake -S . -B "$build" "${configure[@]}" -DROVELIN_SANITIZE=address,undefined -DROVELIN_BUILD_FUZZ=ON >/dev/null
    cmake --build "$build" --parallel "$jobs"
    phase "ASan+UBSan tests"
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --parallel "$jobs" -LE '^(vm|fuzz|install)$'
    phase "fuzz targets, bounded"
    ctest --test-dir "$build" --output-on-failure --parallel "$jobs" -L '^fuzz$'
    ;;
  tsan)
    build=${ROVELIN_TSAN_BUILD_DIR:-build-tsan}
    phase "TSan build in $build"
    cmake -S . -B "$build" "${configure[@]}" -DROVELIN_SANITIZE=thread >/dev/null
    cmake --build "$build" --parallel "$jobs" --target rovelin-tsan-tests
    phase "TSan tests"
    ctest --test-dir "$build" --output-on-failure --parallel "$jobs" -L '^tsan$'
    ;;
  *)
    echo "usage: $0 [asan] [tsan]" >&2
    exit 2
    ;;
  esac
done
phase "sanitizers done in $((SECONDS - started)) s"
