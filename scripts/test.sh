#!/usr/bin/env bash
# Builds everything and runs every test, as CI does: ./scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build=${ROVELIN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROVELIN_WERROR=ON
cmake --build "$build" --parallel "$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
./scripts/package-check.sh "$build"

# Then the sanitizer builds and the bounded fuzz runs (ROVELIN_SANITIZERS=0 skips them).
[ "${ROVELIN_SANITIZERS:-1}" = 0 ] || ./scripts/sanitize.sh
