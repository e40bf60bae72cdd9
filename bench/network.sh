#!/usr/bin/env bash
# The network benchmark: orvane and the reference pipeline, each watched by headless Chromium,
# through impaired links (clean; 2 % UDP loss; 1.5 Mbit/s; 1.5 Mbit/s with 2 % loss; 800 kbit/s;
# a step 4 -> 1 -> 4 Mbit/s) made in a private network namespace. Needs root (unshare -n),
# iproute2 and nftables. Prints a table; about 6 minutes (more on a busy machine).
# Builds what it needs into build/ (or $ORVANE_BUILD_DIR). ORVANE_BENCH_SIDES and ORVANE_BIN as
# for bench/run.sh; ORVANE_BENCH_LINKS picks links by name; ORVANE_BENCH_OUT names the JSON file
# (default: <build>/bench/network-latest.json).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${ORVANE_BUILD_DIR:-build}

if [ -z "${ORVANE_IN_NETNS:-}" ]; then
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${ORVANE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
  fi
  cmake --build "$BUILD_DIR" --target orvane stream_pattern stream_reference -j "${ORVANE_JOBS:-2}" >/dev/null
  if [ ! -d tests/e2e/node_modules/playwright-core ]; then
    npm ci --prefix tests/e2e --no-audit --no-fund >/dev/null
  fi
  command -v nft >/dev/null || { echo "network.sh: nftables (nft) is needed" >&2; exit 1; }
  exec unshare -n env ORVANE_IN_NETNS=1 bash "$0" "$@"
fi

# shellcheck source=../scripts/lib/impaired_link.sh
source scripts/lib/impaired_link.sh
orvane_link_prepare
# shellcheck source=../scripts/lib/run_dir.sh
source scripts/lib/run_dir.sh
orvane_run_dir_begin orvane-bench

# shellcheck source=stream/env.sh
source bench/stream/env.sh
orvane_bench_env "$BUILD_DIR" network-latest.json
timeout 1200 node --experimental-websocket --no-warnings bench/stream/network.mjs
echo "raw figures: $ORVANE_BENCH_OUT"
