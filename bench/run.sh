#!/usr/bin/env bash
# The streaming comparison: orvane --headless against the reference pipeline a user would build
# (ximagesrc ! videoconvert ! x264enc ! rtph264pay ! webrtcbin, same encoder settings), each in
# turn on a private 1920x1080 Xvfb with a moving pattern, watched by headless Chromium; then the
# input benchmark. Prints a table (median, p95, ratio). Loopback only; about 2 minutes
# (5 on a busy machine).
# Builds what it needs into build/ (or $ORVANE_BUILD_DIR). ORVANE_BIN measures another orvane
# binary; ORVANE_BENCH_SIDES=orvane (or reference) measures one side only; ORVANE_BENCH_OUT
# names the JSON file for the raw figures (default: <build>/bench/stream-latest.json);
# ORVANE_BENCH_QUICK=1 is a short smoke run of the harness. Run with `nice` when the machine is shared.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ORVANE_BUILD_DIR:-build}

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${ORVANE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
fi
cmake --build "$BUILD_DIR" --target orvane input_bench stream_pattern stream_reference gstorvanebench \
  -j "${ORVANE_JOBS:-2}" >/dev/null
if [ ! -d tests/e2e/node_modules/playwright-core ]; then
  npm ci --prefix tests/e2e --no-audit --no-fund >/dev/null
fi

# shellcheck source=../scripts/lib/run_dir.sh
source scripts/lib/run_dir.sh
orvane_run_dir_begin orvane-bench

# shellcheck source=stream/env.sh
source bench/stream/env.sh
orvane_bench_env "$BUILD_DIR" stream-latest.json
# A hung browser or host must not hold the machine: the whole run is bounded.
timeout 600 node --experimental-websocket --no-warnings bench/stream/run.mjs
echo "raw figures: $ORVANE_BENCH_OUT"
