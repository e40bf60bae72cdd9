# Sourced by scripts/test.sh: the reference relay on a free loopback port, issuing credentials
# for the coturn of 30-coturn.sh. Exports ORVANE_TEST_RELAY_URL (ws://127.0.0.1:<port>) and
# ORVANE_TEST_RELAY_LOG (its output, which tests read to see joins and refusals).
# Needs: ORVANE_TEST_RUN_DIR, add_cleanup, the built relay.
RELAY_BIN="${ORVANE_BUILD_DIR:-build}/relay/orvane-relay"
RELAY_DIR="$ORVANE_TEST_RUN_DIR/relay"
mkdir -p "$RELAY_DIR"
# Every test reaches the relay from 127.0.0.1, so one address stands for many users here; the
# limits themselves are tested in tests/relay.
RELAY_ARGS=(--listen 127.0.0.1 --port 0 --port-file "$RELAY_DIR/port"
  --rooms-per-minute 1000 --credentials-per-minute 1000)
if [ -n "${ORVANE_TEST_TURN_URL:-}" ]; then
  RELAY_ARGS+=(--turn-url "$ORVANE_TEST_TURN_URL" --turn-secret-file "$ORVANE_TEST_TURN_SECRET_FILE")
fi
"$RELAY_BIN" "${RELAY_ARGS[@]}" >"$RELAY_DIR/relay.log" 2>&1 &
RELAY_PID=$!
add_cleanup "kill $RELAY_PID"
for _ in $(seq 1 100); do
  [ -s "$RELAY_DIR/port" ] && break
  kill -0 "$RELAY_PID" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$RELAY_DIR/port" ]; then
  echo "services: the relay did not start:" >&2
  cat "$RELAY_DIR/relay.log" >&2 || true
  exit 1
fi
export ORVANE_TEST_RELAY_URL="ws://127.0.0.1:$(cat "$RELAY_DIR/port")"
export ORVANE_TEST_RELAY_LOG="$RELAY_DIR/relay.log"
echo "services: relay on $ORVANE_TEST_RELAY_URL"
