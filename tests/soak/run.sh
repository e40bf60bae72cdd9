#!/usr/bin/env bash
# Soak and abuse runs against a real orvane --headless, on loopback only, bounded in count and
# time. Usage: tests/soak/run.sh short|long
#   short (CI, 2 to 3 min): 1,000 hostile LAN handshakes, a flood of 2,000 silent and slow LAN
#   connections from one address, 100 viewer cycles, relay backoff to 8 s and 100 served relay
#   attempts, a 3 s input flood, 60 RandR changes;
#   long: 10,000 handshakes, a flood of 10,000 connections, 1,000 viewer cycles, backoff to the
#   30 s cap and 1,000 served relay attempts, a 10 s input flood, 600 RandR changes (README.md
#   has the figures).
#   Both also check that the pairing secret shows up nowhere it should not.
# Builds into build/ (or $ORVANE_BUILD_DIR); starts its own avahi-daemon when run as root.
set -euo pipefail
cd "$(dirname "$0")/../.."
case "${1:-short}" in
  short)
    export ORVANE_SOAK_HANDSHAKES=1000 ORVANE_SOAK_LAN_FLOOD=2000 ORVANE_SOAK_VIEWER_CYCLES=100
    export ORVANE_SOAK_BACKOFF_STEPS=4 ORVANE_SOAK_RELAY_CYCLES=100 ORVANE_SOAK_FLOOD_SECONDS=3
    export ORVANE_SOAK_RANDR_CHANGES=60
    ;;
  long)
    export ORVANE_SOAK_HANDSHAKES=10000 ORVANE_SOAK_LAN_FLOOD=10000 ORVANE_SOAK_VIEWER_CYCLES=1000
    export ORVANE_SOAK_BACKOFF_STEPS=7 ORVANE_SOAK_RELAY_CYCLES=1000 ORVANE_SOAK_FLOOD_SECONDS=10
    export ORVANE_SOAK_RANDR_CHANGES=600
    ;;
  *)
    echo "usage: tests/soak/run.sh short|long" >&2
    exit 2
    ;;
esac
BUILD_DIR=${ORVANE_BUILD_DIR:-build}

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${ORVANE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
fi
cmake --build "$BUILD_DIR" --target orvane_soak -j "${ORVANE_JOBS:-2}"

# shellcheck source=../../scripts/lib/run_dir.sh
source scripts/lib/run_dir.sh
orvane_run_dir_begin orvane-soak
# The advertisement is searched for the secret too.
# shellcheck source=/dev/null
source scripts/services/20-avahi.sh

cd "$BUILD_DIR"
LOG=$PWD/soak-${1:-short}.log
set +e
ctest --no-tests=error -L soak -V >"$LOG" 2>&1
status=$?
set -e
# The figures; everything else stays in the log unless something failed.
sed -n 's/^[0-9]*: \(soak: .*\|secret check: .*\)$/\1/p' "$LOG"
[ "$status" -eq 0 ] || tail -n 150 "$LOG"
echo "soak (${1:-short}): $([ "$status" -eq 0 ] && echo passed || echo FAILED); full output in $LOG"
exit "$status"
