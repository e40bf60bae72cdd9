#!/usr/bin/env bash
# Installs what is missing, builds, and starts the host. Without a DISPLAY it starts a private
# Xvfb; without a session bus a private one (so the keychain answers at once instead of waiting
# on a prompt nobody sees). There is no tray interface yet, so the host runs in the terminal
# (orvane --headless). Arguments replace --headless (e.g. --print-pairing, --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR=${ORVANE_BUILD_DIR:-build}
ORVANE="$BUILD_DIR/kestrune/app/orvane"

RUN_DIR=$(mktemp -d /tmp/orvane-run.XXXXXX)
PIDS=()
cleanup() {
  local i
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null || true; done
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb writes its display number to fd 3 once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$RUN_DIR/display" \
    >"$RUN_DIR/xvfb.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 1 200); do
    [ -s "$RUN_DIR/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$RUN_DIR/display" ]; then
    echo "run: Xvfb did not start:" >&2
    cat "$RUN_DIR/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -1 "$RUN_DIR/display")"
  echo "run: no DISPLAY, started a private Xvfb on $DISPLAY" >&2
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  # Without DISPLAY, so that a keyring it starts fails fast instead of prompting on the screen.
  env -u DISPLAY dbus-daemon --session --nofork --nopidfile --address="unix:path=$RUN_DIR/bus" \
    >"$RUN_DIR/bus.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 1 100); do
    [ -S "$RUN_DIR/bus" ] && break
    sleep 0.05
  done
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$RUN_DIR/bus"
  echo "run: no session bus, started a private one (without an unlocked keyring the pairing" \
    "lasts only until the host stops)" >&2
fi

ARGS=("$@")
[ ${#ARGS[@]} -eq 0 ] && ARGS=(--headless)

# Ctrl-C reaches the host directly (same process group); SIGTERM to this script is passed on.
"$ORVANE" "${ARGS[@]}" &
HOST_PID=$!
trap 'kill -TERM "$HOST_PID" 2>/dev/null || true' TERM
trap '' INT
set +e
wait "$HOST_PID"
STATUS=$?
# A trapped signal interrupts wait before the host has ended.
while kill -0 "$HOST_PID" 2>/dev/null; do
  wait "$HOST_PID"
  STATUS=$?
done
exit "$STATUS"
