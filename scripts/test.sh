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

# Then the same on the next Debian releases, each in a root of its own made
# with debootstrap (scripts/release-check.sh), with the package just built
# installed there too. ROVELIN_RELEASES="" leaves them out; a release whose
# root cannot be made is said in one line and skipped.
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
for release in ${ROVELIN_RELEASES-trixie}; do
  status=0
  $SUDO env ROVELIN_BUILD_DIR="$build" ./scripts/release-check.sh "$release" "$build"/package/rovelin_*.deb || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 3 ] || exit "$status"
done
