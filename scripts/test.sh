#!/usr/bin/env bash
# Sets up, builds, starts the real components the tests need (scripts/services/*.sh), runs the
# CTest suites and stops everything again. Usage: scripts/test.sh [ctest label regex]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
LABELS=${1:-unit|integration|e2e}

bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${ORVANE_BUILD_DIR:-build}

# Private state for this run: services, sockets, HOME and XDG folders live here.
export ORVANE_TEST_RUN_DIR
ORVANE_TEST_RUN_DIR=$(mktemp -d /tmp/orvane-test.XXXXXX)
CLEANUPS=()
on_exit() {
  local i
  for ((i = ${#CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${CLEANUPS[i]}" || true; done
  rm -rf "$ORVANE_TEST_RUN_DIR"
}
trap on_exit EXIT
# Services register their stop command with: add_cleanup "kill $pid"
add_cleanup() { CLEANUPS+=("$1"); }

for svc in scripts/services/*.sh; do
  [ -e "$svc" ] || continue
  # shellcheck source=/dev/null
  source "$svc"
done

cd "$BUILD_DIR"
ctest --output-on-failure --no-tests=error -L "$LABELS" -j "${ORVANE_TEST_JOBS:-2}"
