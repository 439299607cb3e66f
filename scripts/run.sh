#!/usr/bin/env bash
# Builds Rovelin and starts it: ./scripts/run.sh [--check | --help | ...]
# On a desktop it starts the tray application; without a display it says so.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh --run

build=${ROVELIN_RUN_BUILD_DIR:-build-run}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DROVELIN_BUILD_TESTS=OFF -DROVELIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target rovelin --parallel "$(nproc)" >/dev/null
exec "$build/src/app/rovelin" "$@"
