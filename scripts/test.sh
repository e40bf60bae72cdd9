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

# Private state for this run; services register their stop command with add_cleanup "kill $pid".
# shellcheck source=lib/run_dir.sh
source scripts/lib/run_dir.sh
orvane_run_dir_begin orvane-test

orvane_start_services

cd "$BUILD_DIR"
ctest --output-on-failure --no-tests=error -L "$LABELS" -j "${ORVANE_TEST_JOBS:-2}"
