#!/usr/bin/env bash
# Configures and builds into build/ (or $ORVANE_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ORVANE_BUILD_DIR:-build}
JOBS=${ORVANE_JOBS:-$(nproc)}
WERROR=OFF
[ "${CI:-}" = "true" ] && WERROR=ON
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${ORVANE_BUILD_TYPE:-RelWithDebInfo} \
  -DORVANE_WERROR=$WERROR "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
